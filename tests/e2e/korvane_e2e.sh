#!/usr/bin/env bash
# End to end, as a new user would, with the real executable on an X server of its own
# (Xvfb, a screen 800 pixels high), first bare, then with a window manager (openbox), then
# with a standalone system tray beside it (trayer):
#   - bare: the window appears drawn with the two controls of the cool state; start raises
#     the thread count by the selected number and burns every processor, and "Stop" stands
#     where "Burn" stood; stop brings the count back; a close request leaves the window on
#     screen (nobody is there to minimise it) and the burn running, and Ctrl+Q still ends
#     the process; 20 times in a row, quitting mid-burn with Ctrl+Q ends the process with
#     status 0 and without the farewell line;
#   - window manager, no tray: closing through the window manager minimises the window
#     (WM_STATE iconic), the burn goes on, the window comes back in the burn state, Ctrl+Q
#     ends the process with status 0;
#   - with the tray: the tray holds the application's icon; closing through the window
#     manager takes the window away, the burn goes on, and the icon's "Quit Korvane" ends
#     the process with status 0 and every worker with it;
#   - quitting at the largest menu entry with every worker running: prints the time from
#     the key press until the window left the screen and until the process ended.
# Usage: korvane_e2e.sh KORVANE X11_CLOSE_WINDOW X11_WATCH_UNMAP WORK_DIR
set -euo pipefail
app=$1 close_window=$2 watch_unmap=$3 work=$4
mkdir -p "$work"
rm -f "$work"/*.png "$work"/*.stderr "$work"/*.log

cpus=$(grep -c '^cpu[0-9]' /proc/stat)
maximum=$(( (9 * cpus + 1) / 2 ))  # the menu's largest entry: 4.5 per processor, rounded up
small=4                              # the entry for the close and quit runs: few workers, little memory
quit_runs=20
ticks_per_second=$(getconf CLK_TCK)
# The window's content area, as the main nib lays it out (x, y, width, height). Stop takes
# Burn's place; the right end of the first row stays empty.
content_height=110
menu_frame=(20 20 120 30) button_frame=(150 20 120 30) empty_frame=(280 20 120 30)

pid=
helpers=()
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Waits for the condition $2 (shell text), tried every tenth of a second, $1 times and once
# more at the end; true as soon as it holds.
wait_until() {
  for _ in $(seq "$1"); do
    eval "$2" && return 0
    sleep 0.1
  done
  eval "$2"
}
# Every helper goes, whatever has already ended: a helper left running would hold the
# test's output open.
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  local helper
  for helper in "${helpers[@]}"; do kill "$helper" 2>/dev/null || true; done
}
trap cleanup EXIT

# --- An X server of our own, whatever display the caller has. It must not reset when its
# last client leaves: the reset drops a client still in its connection setup, and here
# short-lived clients (xdotool, xwininfo) come and go while the application connects.
: >"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
helpers+=($!)
wait_until 100 '[ -s "$work/display" ]' || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n 1 "$work/display")"
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

# The process's threads that carry its own name: the main thread, the information thread
# and the burn workers. Qt names the threads it starts, such as the pool that its painting
# may start when a list opens, and they are left out.
threads() { cat "/proc/$pid/task/"*/comm 2>/dev/null | grep -cx "$(cat "/proc/$pid/comm")" || true; }
cpu_ticks() { sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }  # user + system

# Waits up to 10 s for the process's thread count to be $1.
wait_threads() {
  wait_until 100 "[ \"\$(threads)\" -eq $1 ]" || fail "thread count $(threads), expected $1"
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

# One property of a window as xwininfo prints it ("Map State", "Width", ...).
window_info() { xwininfo -id "$1" 2>/dev/null | sed -n "s/^ *$2: *//p"; }
# The process's windows on screen, main window (wider than 100 pixels) or tray icon.
visible_windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null || true; }
main_window() {
  local id
  for id in $(visible_windows); do
    [ "$(window_info "$id" Width)" -gt 100 ] && [ "$(xdotool getwindowname "$id")" = Korvane ] && { echo "$id"; return; }
  done
}
tray_icon() {
  local id
  for id in $(visible_windows); do
    [ "$(window_info "$id" Width)" -le 100 ] && { echo "$id"; return; }
  done
}
# The first of the process's windows on screen other than $1: an open list or menu.
window_besides() {
  local id
  for id in $(visible_windows); do
    [ "$id" != "$1" ] && { echo "$id"; return; }
  done
}

# Launches the application and sets window, left and content_top.
launch() {
  "$app" 2>"$work/$1.stderr" &
  pid=$!
  window=
  wait_until 200 'window=$(main_window); [ -n "$window" ] || ! running'
  [ -n "$window" ] || fail "no window appeared: $(cat "$work/$1.stderr")"
  place
}
# Where the window's content is now (a window manager may move the window as it maps it).
place() {
  sleep 0.3
  left=$(window_info "$window" 'Absolute upper-left X')
  content_top=$(( $(window_info "$window" 'Absolute upper-left Y') + $(window_info "$window" Height) - content_height ))
}

# Clicks the middle of a control given by its frame.
click() {
  xdotool mousemove $(( left + $1 + $3 / 2 )) $(( content_top + $2 + $4 / 2 )) click 1
}

# Picks the menu's entry $1 through its pop-up list, with the keyboard, once the list is
# open, and waits until it has closed.
pick() {
  local shown
  shown=$(visible_windows | wc -l)
  click "${menu_frame[@]}"
  wait_until 50 '[ "$(visible_windows | wc -l)" -gt "$shown" ]' || fail "the thread-count list did not open"
  xdotool key Home $(for _ in $(seq $(( $1 - 1 ))); do printf 'Down '; done) Return
  wait_until 50 '[ "$(visible_windows | wc -l)" -eq "$shown" ]' || true
}

# A region of a screenshot: crop FILE X Y WIDTH HEIGHT OUT (content coordinates).
crop() {
  convert "$1" -crop "$4x$5+$(( left + $2 ))+$(( content_top + $3 ))" +repage -colorspace gray "$6"
}
# Standard deviation of a region of a screenshot, 0 for a region of one colour.
region_spread() {
  convert "$1" -crop "$4x$5+$(( left + $2 ))+$(( content_top + $3 ))" +repage -colorspace gray \
    -format '%[fx:standard_deviation]' info:
}
drawn() { awk -v s="$1" 'BEGIN { exit !(s > 0.02) }'; }
# Normalised distance between two crops of the same size, 0 when equal.
distance() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true; }

# Whether the process is still there and not yet a zombie.
process_state() { { sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null || true; } | awk '{ print $1 }'; }
running() { local state; state=$(process_state); [ -n "$state" ] && [ "$state" != Z ]; }
# Waits for the process's end, up to 10 s for its main thread to leave, and sets status
# and ended, the moment when the last of its threads has gone and its memory is given
# back (what wait sees; the main thread's zombie state comes before).
wait_end() {
  for _ in $(seq 1000); do
    running || break
    sleep 0.01
  done
  running && fail "$1: the process did not end"
  status=0
  wait "$pid" || status=$?
  ended=$EPOCHREALTIME
  [ "$status" -eq 0 ] || fail "$1: exit status $status"
  [ -d "/proc/$pid" ] && fail "$1: the process is still there"
  grep -q 'good samaritane' "$work/$2.stderr" && fail "$1: farewell line written"
  pid=
}

# Starts entry $1 and checks that it burns on: sets base.
burn_small() {
  base=$(threads)
  pick "$small"
  click "${button_frame[@]}"
  wait_threads $(( base + small ))
}
burns_on() {
  sleep 0.5
  kill -0 "$pid" || fail "$1: closing the window ended the process"
  [ "$(threads)" -eq $(( base + small )) ] || fail "$1: closing the window changed the thread count to $(threads)"
  measure_burn
  burns $(( small < cpus ? small : cpus )) || fail "$1: after closing, burning $(hundredths "$rate") processors"
}

# ============ A bare X server: no window manager, no tray.
launch first
cool_shot="$work/cool_state.png"
for _ in $(seq 50); do
  import -window root "$cool_shot"
  drawn "$(region_spread "$cool_shot" "${button_frame[@]}")" && drawn "$(region_spread "$cool_shot" "${menu_frame[@]}")" && break
  sleep 0.2
done
drawn "$(convert "$cool_shot" -colorspace gray -format '%[fx:standard_deviation]' info:)" || fail "the screenshot is blank"
drawn "$(region_spread "$cool_shot" "${button_frame[@]}")" || fail "no start button on the screenshot"
drawn "$(region_spread "$cool_shot" "${menu_frame[@]}")" || fail "no thread-count menu on the screenshot"
drawn "$(region_spread "$cool_shot" "${empty_frame[@]}")" && fail "a control shows right of the start button"
crop "$cool_shot" "${button_frame[@]}" "$work/cool_button.png"
echo "screenshot of the cool state: $cool_shot"

# The open list shows its selected entry, the last, whole: its highlight is as tall as
# the first entry's once the list has gone to the top. The screen is 800 pixels high,
# too low for the whole list.
# Rows of the list window $2 on screenshot $1 that are mostly the selection's colour.
highlight_rows() {
  local x y width height
  x=$(window_info "$2" 'Absolute upper-left X'); y=$(window_info "$2" 'Absolute upper-left Y')
  width=$(window_info "$2" Width); height=$(window_info "$2" Height)
  [ $(( y + height )) -le 800 ] || fail "the open list reaches below the screen"
  convert "$1" -crop "${width}x${height}+$x+$y" +repage -scale '1x!' -depth 8 txt: |
    awk -F'[(),]' 'NR > 1 && $5 - $3 > 60 { rows++ } END { print rows + 0 }'  # blue over red
}
click "${menu_frame[@]}"
list=
wait_until 50 'list=$(window_besides "$window"); [ -n "$list" ]' || fail "the thread-count list did not open"
sleep 0.3
import -window root "$work/open_list.png"
last_rows=$(highlight_rows "$work/open_list.png" "$list")
xdotool key Home
sleep 0.3
import -window root "$work/open_list_top.png"
first_rows=$(highlight_rows "$work/open_list_top.png" "$list")
xdotool key Escape
sleep 0.3
[ "$first_rows" -gt 0 ] || fail "no selected entry in the open list"
[ "$last_rows" -eq "$first_rows" ] ||
  fail "the open list shows $last_rows rows of its selected last entry, $first_rows of its first"
echo "open list: Max($maximum) selected and whole, $last_rows rows high as the first entry ($work/open_list.png)"

base=$(threads)
click "${button_frame[@]}"
wait_threads $(( base + maximum ))
measure_burn
echo "start at Max($maximum): threads $base -> $(threads); burning $(hundredths "$rate") of $cpus processors" \
  "($(hundredths "$idle") of the machine's idle)"
burns "$cpus" || fail "burning $(hundredths "$rate") of $cpus processors, $(hundredths "$idle") idle"
# The stop button in the start button's place: that place is drawn, and differently.
burn_shot="$work/burn_state.png"
import -window root "$burn_shot"
crop "$burn_shot" "${button_frame[@]}" "$work/burn_button.png"
drawn "$(region_spread "$burn_shot" "${button_frame[@]}")" || fail "no stop button where the start button was"
drawn "$(region_spread "$burn_shot" "${empty_frame[@]}")" && fail "a control shows right of the stop button"
cool_to_burn=$(distance "$work/cool_button.png" "$work/burn_button.png")
awk -v d="$cool_to_burn" 'BEGIN { exit !(d > 0.02) }' || fail "the button's place looks the same in both states"
echo "screenshot of the burn state: $burn_shot (the button's place differs from the cool state's by $cool_to_burn)"
click "${button_frame[@]}"
wait_threads "$base"
echo "stop: threads back to $base"
grep -q 'good samaritane' "$work/first.stderr" && fail "farewell line written"

# A close request with nobody to minimise the window: it stays, and so does Quit.
burn_small
"$close_window" "$window"
burns_on "bare"
[ "$(window_info "$window" 'Map State')" = IsViewable ] || fail "bare: the window left the screen"
echo "bare, closed: the window stays on screen, the process burns on, $(threads) threads, $(hundredths "$rate") processors"
xdotool windowfocus --sync "$window" key ctrl+q
wait_end "bare, after closing" first
echo "bare, closed: Ctrl+Q ended the process with status 0"

# Quit mid-burn, again and again.
for run in $(seq "$quit_runs"); do
  launch "quit$run"
  burn_small
  xdotool windowfocus --sync "$window" key ctrl+q
  wait_end "run $run: Ctrl+Q" "quit$run"
done
echo "quit mid-burn with $small workers: $quit_runs of $quit_runs ended at once with status 0, no farewell line"

# ============ A window manager, no tray.
openbox >"$work/openbox.log" 2>&1 &
helpers+=($!)
wait_until 100 "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'" || fail "the window manager did not start"
wm_state() { xprop -id "$window" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }

launch wm
[ -z "$(tray_icon)" ] || fail "window manager: a tray icon shows with no tray"
burn_small
"$close_window" --window-manager "$window"
wait_until 50 '[ "$(wm_state)" = Iconic ]' || fail "window manager: after closing, WM_STATE is '$(wm_state)', not Iconic"
burns_on "window manager"
echo "window manager, closed: the window is iconic, the process burns on, $(threads) threads, $(hundredths "$rate") processors"
xdotool windowactivate --sync "$window" 2>/dev/null
wait_until 50 '[ "$(wm_state)" = Normal ] && [ "$(window_info "$window" "Map State")" = IsViewable ]' || true
[ "$(wm_state)" = Normal ] || fail "window manager: the window did not come back"
place
restored_shot="$work/restored.png"
import -window root "$restored_shot"
crop "$restored_shot" "${button_frame[@]}" "$work/restored_button.png"
to_burn=$(distance "$work/restored_button.png" "$work/burn_button.png")
to_cool=$(distance "$work/restored_button.png" "$work/cool_button.png")
awk -v b="$to_burn" -v c="$to_cool" 'BEGIN { exit !(b < c) }' ||
  fail "window manager: the restored window does not show the burn state (distance to it $to_burn, to the cool state $to_cool)"
echo "window manager, restored: the burn state again (button's place $to_burn from the burn state's, $to_cool from the cool state's)"
xdotool windowactivate --sync "$window" key ctrl+q 2>/dev/null
wait_end "window manager, after restoring" wm
echo "window manager: Ctrl+Q ended the process with status 0"

# ============ The window manager and a tray.
trayer --edge top --align right --widthtype request --height 24 >"$work/trayer.log" 2>&1 &
helpers+=($!)
wait_until 100 '[ -n "$(xdotool search --onlyvisible --class trayer 2>/dev/null)" ]' || true
sleep 0.3

launch tray
icon=
wait_until 50 'icon=$(tray_icon); [ -n "$icon" ]' || fail "tray: no icon in the tray"
burn_small
"$close_window" --window-manager "$window"
wait_until 50 '[ -z "$(main_window)" ]' || fail "tray: the window did not close"
burns_on "tray"
[ "$(tray_icon)" = "$icon" ] || fail "tray: the icon left the tray"
echo "tray, closed: the window is gone, the icon stays, the process burns on, $(threads) threads, $(hundredths "$rate") processors"
# The icon's menu: a right click opens it, a click on its one entry quits.
xdotool mousemove $(( $(window_info "$icon" 'Absolute upper-left X') + $(window_info "$icon" Width) / 2 )) \
  $(( $(window_info "$icon" 'Absolute upper-left Y') + $(window_info "$icon" Height) / 2 )) click 3
menu=
wait_until 50 'menu=$(window_besides "$icon"); [ -n "$menu" ]' || fail "tray: the icon's menu did not open"
import -window root "$work/tray_menu.png"
xdotool mousemove $(( $(window_info "$menu" 'Absolute upper-left X') + $(window_info "$menu" Width) / 2 )) \
  $(( $(window_info "$menu" 'Absolute upper-left Y') + $(window_info "$menu" Height) / 2 )) click 1
wait_end "tray: Quit Korvane" tray
echo "tray: \"Quit Korvane\" ended the process with status 0, and every worker with it"

# ============ Quit at the largest entry, every worker running: what the user waits for.
launch maximum
base=$(threads)
click "${button_frame[@]}"
wait_threads $(( base + maximum ))
sleep 2
resident=$(awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$pid/status")
xdotool windowactivate --sync "$window" 2>/dev/null
coproc watcher { "$watch_unmap" "$window" 30; }
exec {watched}<&"${watcher[0]}"
read -r line <&"$watched"
[ "$line" = watching ] || fail "maximum: the watcher did not start"
pressed=$EPOCHREALTIME
xdotool key ctrl+q
wait_end "maximum: Ctrl+Q" maximum
unmapped=$(cat <&"$watched")
exec {watched}<&-
window_gone=$(awk '$1 == "window" { print $2 }' <<<"$unmapped")
frame_gone=$(awk '$1 == "frame" { print $2 }' <<<"$unmapped")
[ -n "$window_gone" ] || fail "maximum: the window never left the screen"
milliseconds() { awk -v from="$1" -v to="$2" 'BEGIN { printf "%.0f", (to - from) * 1000 }'; }
echo "quit at Max($maximum), $(( base + maximum )) threads, $resident MiB resident: key press to window unmapped" \
  "$(milliseconds "$pressed" "$window_gone") ms (its frame $(milliseconds "$pressed" "${frame_gone:-$window_gone}") ms)," \
  "to the process's end $(milliseconds "$pressed" "$ended") ms"
