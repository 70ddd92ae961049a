#!/usr/bin/env bash
# Builds the release tree and opens the application.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" release
app="$top/build/release/app/korvane"
if [ ! -x "$app" ]; then
  echo "Built everything; the application window does not exist yet."
  exit 0
fi
exec "$app" "$@"
