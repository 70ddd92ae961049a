#!/usr/bin/env bash
# Usage: scripts/build.sh [release|thread|address] [TARGET...]   (default: release, everything)
# Configures and builds one flavour of the tree into build/<flavour>: every target, or
# only those named and what they link.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
shift $(( $# > 0 ? 1 : 0 ))
case "$flavour" in
  release) sanitize=none; type=Release ;;
  thread|address) sanitize=$flavour; type=RelWithDebInfo ;;
  *) echo "unknown flavour '$flavour' (release, thread or address)" >&2; exit 2 ;;
esac
"$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build/$flavour" -DCMAKE_BUILD_TYPE=$type -DKORVANE_SANITIZE=$sanitize >/dev/null
cmake --build "$top/build/$flavour" -j"$(nproc)" ${1:+--target "$@"}
