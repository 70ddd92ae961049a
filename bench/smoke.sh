#!/usr/bin/env bash
# Keeps bench/report's programs working: each runs briefly and gives a figure, and the load
# meter refuses a command that ends before its window does.
# Usage: bench/smoke.sh BENCH_DIR
set -euo pipefail
bench=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

line=$("$bench/load_meter" 1 "$bench/engine_burn" 2)
echo "$line"
awk -v u="$(grep -o 'utilisation=[^ ]*' <<<"$line" | cut -d= -f2)" 'BEGIN { exit !(u > 0) }' ||
  fail "two burning workers used no processor time"
if "$bench/load_meter" 1 true 2>/dev/null; then fail "a command that ended at once was measured"; fi
if "$bench/load_meter" 1 "$bench/engine_burn" 0 2>/dev/null; then fail "a failed burn was measured"; fi

line=$("$bench/main_thread_round_trip" 1 20 2>/dev/null)
echo "$line"
grep -q 'calls=20 median_us=' <<<"$line" || fail "no round trips measured"
echo "bench programs: working"
