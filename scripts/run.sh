#!/usr/bin/env bash
# Installs what is missing, builds the application alone (release) and opens it. The
# build is quiet; when it fails, its output is shown and the application does not start.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
log=$(mktemp)
if ! "$top/scripts/build.sh" release korvane >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
exec "$top/build/release/app/korvane" "$@"
