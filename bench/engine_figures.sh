#!/usr/bin/env bash
# Prints the burn engine's figures at the largest thread-count menu entry for this machine
# (the smallest whole number not below 4.5 times the processor count) and at one worker per
# processor: start and stop latency, utilisation and system share over each 5 s of 15 s of
# burning, resident memory per worker after 10 s. Run by hand on an otherwise idle machine;
# takes about a minute.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/build.sh" release
bench="$top/build/release/bench"
processors=$(nproc)
largest=$(( (9 * processors + 1) / 2 ))
"$bench/engine_latency" "$largest" "$processors"
"$bench/engine_load" "$largest"
"$bench/engine_load" "$processors"
