#!/usr/bin/env bash
# Usage: scripts/test.sh [release|thread|address]   (default: release)
# Builds one flavour and runs its tests. The release flavour runs every test, those that
# need a display under a private Xvfb; the sanitizer flavours run what needs no display
# and leave out the checks of optimised code.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flavour=${1:-release}
"$top/scripts/build.sh" "$flavour"
cd "$top/build/$flavour"
jobs=$(( $(nproc) < 8 ? $(nproc) : 8 ))
if [ "$flavour" = release ]; then
  # -noreset: tests connect side by side, and a reset when one's last client leaves would
  # drop another's connection in its setup.
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j"$jobs" --timeout 600
else
  ctest --output-on-failure -j"$jobs" --timeout 900 -LE 'display|release_only'
fi
