#!/usr/bin/env bash
# End to end, as a new user would, with the real executable on the X display that
# scripts/test.sh provides (xvfb-run): the window appears drawn with the two controls of
# the cool state; start raises the thread count by the selected number and burns every
# processor; stop brings the count back; closing the window leaves a burn running; and,
# 20 times in a row, quitting mid-burn with Ctrl+Q ends the process with status 0 and
# without the farewell line.
# Usage: korvane_e2e.sh KORVANE X11_CLOSE_WINDOW WORK_DIR
set -euo pipefail
app=$1 close_window=$2 work=$3
mkdir -p "$work"
rm -f "$work"/*.png "$work"/*.stderr

cpus=$(grep -c '^cpu[0-9]' /proc/stat)
maximum=$(( (9 * cpus + 1) / 2 ))  # the menu's largest entry: 4.5 per processor, rounded up
small=4                              # the entry for the close and quit runs: few workers, little memory
quit_runs=20
ticks_per_second=$(getconf CLK_TCK)
# The window's content area, as the main nib lays it out (x, y, width, height).
content_height=110
menu_frame=(20 20 120 30) start_frame=(150 20 120 30) stop_frame=(280 20 120 30)

pid=
fail() {
  echo "FAIL: $*" >&2
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  exit 1
}
threads() { awk '/^Threads:/ { print $2 }' "/proc/$pid/status"; }
cpu_ticks() { sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }  # user + system

# Waits up to 10 s for the process's thread count to be $1.
wait_threads() {
  for _ in $(seq 100); do
    [ "$(threads)" -eq "$1" ] && return 0
    sleep 0.1
  done
  fail "thread count $(threads), expected $1"
}

# Over two seconds, once the workers have had half a second to start: sets rate, the
# processor-seconds per second that the process burns, and idle, those that the whole
# machine leaves idle, both times 100.
machine_idle_ticks() { awk '/^cpu / { print $5 + $6 }' /proc/stat; }
measure_burn() {
  local before after idle_before idle_after
  sleep 0.5
  before=$(cpu_ticks); idle_before=$(machine_idle_ticks)
  sleep 2
  after=$(cpu_ticks); idle_after=$(machine_idle_ticks)
  rate=$(( (after - before) * 100 / (2 * ticks_per_second) ))
  idle=$(( (idle_after - idle_before) * 100 / (2 * ticks_per_second) ))
}
hundredths() { printf '%d.%02d' $(( $1 / 100 )) $(( $1 % 100 )); }

# Whether the process burns about $1 processors: three quarters of that or more; or, on a
# machine that others load too, no processor left idle (under a tenth of one) and a
# quarter or more for the process.
burns() {
  [ "$rate" -ge $(( $1 * 75 )) ] || { [ "$idle" -lt $(( cpus * 10 )) ] && [ "$rate" -ge $(( $1 * 25 )) ]; }
}

# Launches the application and sets window, left and content_top.
launch() {
  "$app" 2>"$work/$1.stderr" &
  pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^Korvane$' | head -n 1) ||
    fail "no window appeared"
  local X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  left=$X
  content_top=$(( Y + HEIGHT - content_height ))
}

# Clicks the middle of a control given by its frame.
click() {
  xdotool mousemove $(( left + $1 + $3 / 2 )) $(( content_top + $2 + $4 / 2 )) click 1
}

# Picks the menu's entry $1 through its pop-up list, with the keyboard.
pick() {
  click "${menu_frame[@]}"
  sleep 0.3
  xdotool key Home $(for _ in $(seq $(( $1 - 1 ))); do printf 'Down '; done) Return
  sleep 0.2
}

# Standard deviation of a region of a screenshot, 0 for a region of one colour.
region_spread() {
  convert "$1" -crop "$4x$5+$(( left + $2 ))+$(( content_top + $3 ))" +repage -colorspace gray \
    -format '%[fx:standard_deviation]' info:
}
drawn() { awk -v s="$1" 'BEGIN { exit !(s > 0.02) }'; }

# --- Launch, screenshot, start at the selected maximum, stop.
launch first
shot="$work/cool_state.png"
for _ in $(seq 50); do
  import -window root "$shot"
  drawn "$(region_spread "$shot" "${start_frame[@]}")" && drawn "$(region_spread "$shot" "${menu_frame[@]}")" && break
  sleep 0.2
done
drawn "$(convert "$shot" -colorspace gray -format '%[fx:standard_deviation]' info:)" || fail "the screenshot is blank"
drawn "$(region_spread "$shot" "${start_frame[@]}")" || fail "no start button on the screenshot"
drawn "$(region_spread "$shot" "${menu_frame[@]}")" || fail "no thread-count menu on the screenshot"
drawn "$(region_spread "$shot" "${stop_frame[@]}")" && fail "the stop button shows in the cool state"
echo "screenshot: $shot"

base=$(threads)
click "${start_frame[@]}"
wait_threads $(( base + maximum ))
measure_burn
echo "start at Max($maximum): threads $base -> $(threads); burning $(hundredths "$rate") of $cpus processors" \
  "($(hundredths "$idle") of the machine's idle)"
burns "$cpus" || fail "burning $(hundredths "$rate") of $cpus processors, $(hundredths "$idle") idle"
click "${stop_frame[@]}"
wait_threads "$base"
echo "stop: threads back to $base"
grep -q 'good samaritane' "$work/first.stderr" && fail "farewell line written"

# --- Closing the window leaves the burn running.
pick "$small"
click "${start_frame[@]}"
wait_threads $(( base + small ))
"$close_window" "$window"
# Closed: no window of the process is on screen (Qt may destroy the X window too).
shown() { xdotool search --onlyvisible --pid "$pid" --name '^Korvane$' >/dev/null 2>&1; }
for _ in $(seq 50); do
  shown || break
  sleep 0.1
done
shown && fail "the window did not close"
sleep 0.5
kill -0 "$pid" || fail "closing the window ended the process"
[ "$(threads)" -eq $(( base + small )) ] || fail "closing the window changed the thread count to $(threads)"
measure_burn
burns $(( small < cpus ? small : cpus )) || fail "after closing, burning $(hundredths "$rate") processors"
echo "closed: the process burns on, $(threads) threads, $(hundredths "$rate") processors"
# With the window closed and no tray on this display, nothing is left to quit from.
kill -TERM "$pid"; wait "$pid" || true; pid=

# --- Quit mid-burn, again and again.
for run in $(seq "$quit_runs"); do
  launch "quit$run"
  base=$(threads)
  pick "$small"
  click "${start_frame[@]}"
  wait_threads $(( base + small ))
  xdotool windowfocus --sync "$window" key ctrl+q
  status=0
  timeout 10 tail --pid="$pid" -f /dev/null || fail "run $run: the process did not end after Ctrl+Q"
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || fail "run $run: exit status $status after Ctrl+Q"
  grep -q 'good samaritane' "$work/quit$run.stderr" && fail "run $run: farewell line written at quit"
  pid=
done
echo "quit mid-burn with $small workers: $quit_runs of $quit_runs ended at once with status 0, no farewell line"
