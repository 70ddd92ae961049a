#!/usr/bin/env bash
# Usage: bench/tick_period.sh [build flavour]   (default: release)
# The information thread's tick period, idle, with one spinning thread per processor, and
# under stress-ng with one CPU worker per processor.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bench="$top/build/${1:-release}/bench/information_thread_tick"
"$bench"
"$bench" --busy
stress-ng --cpu "$(nproc)" --timeout 60s --quiet &
stress=$!
trap 'kill $stress 2>/dev/null || true' EXIT
sleep 1
echo -n "with stress-ng --cpu $(nproc): "
"$bench"
