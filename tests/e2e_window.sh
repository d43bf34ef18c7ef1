#!/usr/bin/env bash
# The window host in a real window, on a virtual X display of its own:
# screenshots of the running demo (size, shape, placement and colours of the
# fire), keys sent to the window, closing, resizing, the error report's key
# wait, and the same frames as the headless host.
# Usage: e2e_window.sh BUILD_DIR. Exit 77 when Xvfb or a tool is missing.
# With E2E_WINDOW_SHOTS=DIR the screenshots are kept in DIR.
set -u
build=$(cd "${1:?usage: e2e_window.sh BUILD_DIR}" && pwd)

for tool in Xvfb xdotool xwd convert xlogo xwininfo; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
grep -q '^SDL2_FOUND:INTERNAL=1' "$build/CMakeCache.txt" 2>/dev/null ||
    { echo "skipped: built without SDL2"; exit 77; }

v2=$build/drift/vespera2
v3=$build/banner/vespera3
v4=$build/fireworks/vespera4
keys_test=$build/tests/test_window_keys

tmp=$(mktemp -d)
xvfb_pid=""
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
    [ -n "${E2E_WINDOW_SHOTS:-}" ] && mkdir -p "$E2E_WINDOW_SHOTS" && cp "$tmp"/*.png "$E2E_WINDOW_SHOTS"/ 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for f in "$tmp"/*.err; do [ -s "$f" ] && { echo "--- $f"; head -20 "$f"; }; done
    exit 1
}

. "$(dirname "$0")/xvfb_display.sh"
start_xvfb 1024x768x24
echo "Xvfb on $DISPLAY"

# --- helpers ----------------------------------------------------------------

# start NAME PROGRAM ARGS...: runs the program in the background, output in
# $tmp/NAME.out and .err, and waits for its window (titled with the
# program's name, then its frames per second) to be on the screen. Sets
# program_pid and wid.
start() {
    local name=$1 program=$2
    shift 2
    "$program" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" &
    program_pid=$!
    wid=$(timeout 10 xdotool search --sync --onlyvisible --name "^$(basename "$program")( - .*)?\$" | head -1)
    [ -n "$wid" ] || fail "$name: no window appeared"
}

# finish NAME [STATUS]: waits (at most 10 s) for the program to end and
# checks its exit status (default 0).
finish() {
    local name=$1 want=${2:-0} status
    for _ in $(seq 100); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$program_pid" 2>/dev/null && fail "$name: still running"
    wait "$program_pid"
    status=$?
    program_pid=""
    [ "$status" -eq "$want" ] || fail "$name: exit status $status, expected $want"
}

# report_line NAME: stdout is exactly the speed report, one number.
report_line() {
    [ "$(wc -l <"$tmp/$1.out")" -eq 1 ] &&
        grep -Eq '^ [0-9]*\.?[0-9]+(D[+-][0-9]+)? $' "$tmp/$1.out" ||
        fail "$1: expected one report line, got: $(head -c 200 "$tmp/$1.out")"
}

shot() { xwd -id "$wid" -silent | convert xwd:- "png:$1" || fail "screenshot $1"; }
size_of() { convert "$1" -format '%wx%h' info:; }
# region_max/mean FILE WxH+X+Y: brightest channel value / mean red, 0 to 1.
region_max() { convert "$1" -crop "$2" +repage -format '%[fx:maxima]' info:; }
region_mean_red() { convert "$1" -crop "$2" +repage -format '%[fx:mean.r]' info:; }
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# fire_colours FILE [WxH+X+Y]: every pixel is a colour of the fire ramp
# (6-bit DAC values widened to 8 bits, red before green before blue) and
# some are white-hot. Prints "bad hot".
fire_colours() {
    local crop=()
    [ $# -ge 2 ] && crop=(-crop "$2" +repage)
    convert "$1" "${crop[@]}" -depth 8 txt:- | awk -F'[(),]' '
        function wide(v) { return v == int(v / 4) * 4 + int(v / 64) }
        NR > 1 { r = $3 + 0; g = $4 + 0; b = $5 + 0
                 if (!(wide(r) && wide(g) && wide(b)) || r < g || g < b || (g > 0 && r < 255) || (b > 0 && g < 255)) bad++
                 if (r == 255 && g == 255) hot++ }
        END { print bad + 0, hot + 0 }'
}

# --- vespera2 in its window: size, shape, colours, a key ends it ------------

start v2 "$v2" --host window --scale 2
sleep 1.5  # the fire has risen
shot "$tmp/v2.png"
[ "$(size_of "$tmp/v2.png")" = 640x480 ] || fail "vespera2 --scale 2: window $(size_of "$tmp/v2.png"), expected 640x480"
read -r bad hot < <(fire_colours "$tmp/v2.png")
[ "$bad" -eq 0 ] || fail "vespera2: $bad pixels not of the fire palette"
[ "$hot" -gt 500 ] || fail "vespera2: only $hot white-hot pixels"
# Screen rows 0 and 199 are never drawn: black at the top and bottom edge.
[ "$(region_max "$tmp/v2.png" 640x2+0+0)" = 0 ] || fail "vespera2: top screen row not black"
[ "$(region_max "$tmp/v2.png" 640x2+0+478)" = 0 ] || fail "vespera2: bottom screen row not black"
# The flames stand at the bottom of the picture, over its whole width.
red=$(region_mean_red "$tmp/v2.png" 640x24+0+448)
above "$red" 0.3 || fail "vespera2: the bottom of the picture is not burning (mean red $red)"
for x in 0 600; do
    red=$(region_mean_red "$tmp/v2.png" 40x24+$x+448)
    above "$red" 0.1 || fail "vespera2: no flames at x $x (mean red $red)"
done
echo "vespera2 window 640x480: fire palette only, $hot white-hot pixels, flames at the bottom"

# Resizing keeps the picture whole and centred: in 800 x 600 it is scale 2
# again, 640 x 480 at (80, 60), with black borders.
xdotool windowmove "$wid" 0 0 windowsize "$wid" 800 600
sleep 1
shot "$tmp/v2-resized.png"
[ "$(size_of "$tmp/v2-resized.png")" = 800x600 ] || fail "resize: window $(size_of "$tmp/v2-resized.png")"
for border in 80x600+0+0 80x600+720+0 800x60+0+0 800x60+0+540; do
    [ "$(region_max "$tmp/v2-resized.png" "$border")" = 0 ] || fail "resize: border $border not black"
done
red=$(region_mean_red "$tmp/v2-resized.png" 640x24+80+508)
above "$red" 0.3 || fail "resize: picture not at (80, 60) (mean red $red at its bottom)"
read -r bad hot < <(fire_colours "$tmp/v2-resized.png")
[ "$bad" -eq 0 ] && [ "$hot" -gt 500 ] || fail "resize: colours ($bad bad, $hot hot)"

timeout 5 xdotool windowfocus --sync "$wid"
xdotool key space
finish v2
report_line v2
echo "vespera2: resized picture centred; a key (space) ended it: $(cat "$tmp/v2.out")"

# --- default scale, square pixels; ending by the window's quit event --------

# On a 1024 x 768 desktop the largest whole scale of 320 x 200 is 3.
start v2square "$v2" --host window --square-pixels
sleep 0.5
shot "$tmp/v2-square.png"
[ "$(size_of "$tmp/v2-square.png")" = 960x600 ] ||
    fail "vespera2 --square-pixels: window $(size_of "$tmp/v2-square.png"), expected 960x600"
# SIGTERM reaches the program as SDL's quit event, as the close button does.
kill -TERM "$program_pid"
finish v2square
report_line v2square
echo "vespera2 --square-pixels: 960x600 by default; the quit event ended it with its report"

# --- fullscreen: the desktop filled, the picture centred in black borders ---

start v2full "$v2" --host window --fullscreen
sleep 1
shot "$tmp/v2-full.png"
[ "$(size_of "$tmp/v2-full.png")" = 1024x768 ] || fail "--fullscreen: window $(size_of "$tmp/v2-full.png")"
for border in 32x768+0+0 32x768+992+0 1024x24+0+0 1024x24+0+744; do
    [ "$(region_max "$tmp/v2-full.png" "$border")" = 0 ] || fail "--fullscreen: border $border not black"
done
red=$(region_mean_red "$tmp/v2-full.png" 960x30+32+700)
above "$red" 0.3 || fail "--fullscreen: picture not centred at scale 3 (mean red $red)"
xdotool key Escape
finish v2full
report_line v2full
echo "vespera2 --fullscreen: 1024x768 with the picture at scale 3 centred"

# --- a window smaller than the picture: scaled down, not cropped -----------

start v2small "$v2" --host window --scale 2
xdotool windowsize "$wid" 200 150
sleep 1
shot "$tmp/v2-small.png"
[ "$(size_of "$tmp/v2-small.png")" = 200x150 ] || fail "small window: $(size_of "$tmp/v2-small.png")"
# The whole picture in 200 x 150: its black top row and burning bottom are
# both in view (cropped, only the top left of the picture would be).
red=$(region_mean_red "$tmp/v2-small.png" 200x8+0+140)
above "$red" 0.3 || fail "small window: the bottom of the picture is not in view (mean red $red)"
[ "$(region_max "$tmp/v2-small.png" 200x1+0+0)" = 0 ] || fail "small window: top screen row not black"
read -r bad hot < <(fire_colours "$tmp/v2-small.png")
[ "$bad" -eq 0 ] || fail "small window: $bad pixels not of the fire palette"
kill -TERM "$program_pid"
finish v2small
echo "vespera2 in a 200x150 window: the whole picture, scaled down"

# --- the title's frames per second; the Pause key ---------------------------

start v2pause "$v2" --host window --scale 2 --fps 50
sleep 2.5
title=$(xdotool getwindowname "$wid")
[[ $title =~ ^vespera2\ -\ ([0-9]+)\ fps$ ]] || fail "title \"$title\", expected \"vespera2 - N fps\""
[ "${BASH_REMATCH[1]}" -ge 45 ] && [ "${BASH_REMATCH[1]}" -le 52 ] || fail "title \"$title\" at --fps 50"
timeout 5 xdotool windowfocus --sync "$wid"
xdotool key Pause
sleep 0.5
[ "$(xdotool getwindowname "$wid")" = "vespera2 - paused" ] || fail "paused: title \"$(xdotool getwindowname "$wid")\""
shot "$tmp/paused-1.png"
sleep 2
shot "$tmp/paused-2.png"
[ "$(compare -metric AE "$tmp/paused-1.png" "$tmp/paused-2.png" null: 2>&1)" = 0 ] ||
    fail "paused: the picture moved"
# The key that ends the pause goes nowhere: vespera2, which any key ends, runs on.
xdotool key x
sleep 1
kill -0 "$program_pid" 2>/dev/null || fail "the key that ended the pause reached the demo"
shot "$tmp/paused-3.png"
[ "$(compare -metric AE "$tmp/paused-2.png" "$tmp/paused-3.png" null: 2>&1)" != 0 ] ||
    fail "after the pause: the picture stands still"
[ "$(xdotool getwindowname "$wid")" = vespera2 ] || [[ $(xdotool getwindowname "$wid") =~ fps$ ]] ||
    fail "after the pause: title \"$(xdotool getwindowname "$wid")\""
xdotool key space
finish v2pause
report_line v2pause
# About 4 s of frames at 50 a second over 6.5 s: the clock ran on in the pause.
fps=$(tr -d ' ' <"$tmp/v2pause.out")
above "$fps" 25 && above 45 "$fps" || fail "paused run: report $fps, expected the pause counted (about 33)"
echo "title \"$title\"; Pause held the picture 2.5 s, the next key went nowhere; report $fps counts the pause"

# --- drawing into an existing X window (--window-id, XSCREENSAVER_WINDOW) ---

# xlogo's drawing area: an X window of somebody else's, 400 x 300 at (11, 11).
xlogo -geometry 400x300+10+10 >/dev/null 2>&1 &
logo_pid=$!
logo=$(timeout 10 xdotool search --sync --onlyvisible --class xlogo | head -1)
area=$(xwininfo -children -id "$logo" | awk '/child/ { getline; print $1 }')
[ -n "$area" ] || fail "xlogo: no drawing area"
"$v2" --window-id "$area" >"$tmp/wid.out" 2>"$tmp/wid.err" &
program_pid=$!
sleep 1.5
xwd -root -silent | convert xwd:- "png:$tmp/window-id.png" || fail "screenshot"
# The picture at scale 1 in the middle of the 400 x 300 area: burning at
# its bottom, in the fire's colours only.
read -r bad hot < <(fire_colours "$tmp/window-id.png" 400x300+11+11)
[ "$bad" -eq 0 ] && [ "$hot" -gt 100 ] || fail "--window-id: colours ($bad bad, $hot hot)"
red=$(region_mean_red "$tmp/window-id.png" 320x20+51+259)
above "$red" 0.3 || fail "--window-id: the picture is not in the window (mean red $red)"
[ "$(xdotool getwindowname "$logo")" = xlogo ] || fail "--window-id: the owner's title changed"
kill "$logo_pid"
wait "$logo_pid" 2>/dev/null
finish wid
report_line wid
fps=$(tr -d ' ' <"$tmp/wid.out")
above "$fps" 60 && above 72 "$fps" || fail "--window-id: report $fps, expected about 70 (the PC's pace)"
echo "--window-id: drawn into xlogo's window at $fps fps, ended when it went away"

# Flat out, the window can go while a picture is on its way to it: the
# program ends with its report all the same, not with Xlib's error exit.
for delay in 0.3 0.6 0.9; do
    xlogo -geometry 300x200+10+10 >/dev/null 2>&1 &
    logo_pid=$!
    logo=$(timeout 10 xdotool search --sync --onlyvisible --class xlogo | head -1)
    area=$(xwininfo -children -id "$logo" | awk '/child/ { getline; print $1 }')
    "$v2" --window-id "$area" --fps 100000 >"$tmp/gone.out" 2>"$tmp/gone.err" &
    program_pid=$!
    # Mid-run: the delay counts from the first picture in the window, not
    # from the start, which a slow build (the sanitizers) can take longer
    # than the delay for.
    for _ in $(seq 50); do
        xwd -root -silent | convert xwd:- "png:$tmp/gone.png" 2>/dev/null &&
            above "$(region_mean_red "$tmp/gone.png" 280x180+20+20)" 0.02 && break
        sleep 0.1
    done
    sleep "$delay"
    kill "$logo_pid"
    wait "$logo_pid" 2>/dev/null
    finish gone
    report_line gone
    ! grep -q 'X Error' "$tmp/gone.err" || fail "--window-id: the window's going ended in an X error"
done
echo "--window-id flat out: the window destroyed mid-run three times, each ended with the report"

xlogo -geometry 200x150+10+10 >/dev/null 2>&1 &
logo_pid=$!
logo=$(timeout 10 xdotool search --sync --onlyvisible --class xlogo | head -1)
area=$(xwininfo -children -id "$logo" | awk '/child/ { getline; print $1 }')
XSCREENSAVER_WINDOW=$area "$v3" --fps 30 >"$tmp/saver.out" 2>"$tmp/saver.err" &
program_pid=$!
sleep 1.5
xwd -root -silent | convert xwd:- "png:$tmp/screensaver.png" || fail "screenshot"
red=$(region_mean_red "$tmp/screensaver.png" 200x150+11+11)
above "$red" 0.1 || fail "XSCREENSAVER_WINDOW: nothing drawn (mean red $red)"
xdotool windowkill "$logo"
finish saver
report_line saver
fps=$(tr -d ' ' <"$tmp/saver.out")
above "$fps" 25 && above 31 "$fps" || fail "XSCREENSAVER_WINDOW with --fps 30: report $fps"
echo "XSCREENSAVER_WINDOW: vespera3 scaled down into a 200x150 window at $fps fps, ended with it"

# --- the other demos, where they are complete in this build -----------------

# complete PROGRAM: the demo runs frames (not a skeleton that ends at once).
for demo in v3:"$v3":x v4:"$v4":Escape; do
    IFS=: read -r name program key <<<"$demo"
    start "$name" "$program" --host window --scale 2
    sleep 1
    shot "$tmp/$name.png"
    [ "$(size_of "$tmp/$name.png")" = 640x480 ] || fail "$name: window $(size_of "$tmp/$name.png")"
    red=$(region_mean_red "$tmp/$name.png" 640x480+0+0)
    timeout 5 xdotool windowfocus --sync "$wid"
    xdotool key "$key"
    finish "$name"
    report_line "$name"
    echo "$(basename "$program") window 640x480 (mean red $red); $key ended it: $(cat "$tmp/$name.out")"
done

# --- the same frames as the headless host -----------------------------------

same_trace() {
    local program=$1
    shift
    "$program" --host window "$@" --trace "$tmp/window.trace" >/dev/null 2>"$tmp/trace.err" ||
        fail "$(basename "$program") --host window $*"
    "$program" --host headless "$@" --trace "$tmp/headless.trace" >/dev/null 2>>"$tmp/trace.err" ||
        fail "$(basename "$program") --host headless $*"
    cmp -s "$tmp/window.trace" "$tmp/headless.trace" ||
        fail "$(basename "$program") $*: window and headless traces differ"
    echo "$(basename "$program") $*: window and headless traces equal ($(tail -1 "$tmp/window.trace"))"
}
# Long enough that even the headless run lasts several ticks of the clock
# (a run within one tick ends in "Division by zero").
same_trace "$v2" --frames 3000
same_trace "$v2" --frames 3000 --keys 2321:q
same_trace "$v3" --frames 3000 --keys 2400:x
same_trace "$v4" --frames 3000 --keys 10:a,20:f1,20:scan:141,30:b,31:c,31:d,2300:esc

# --- the error report in the window, and its key wait -----------------------

if [ -x "$keys_test" ]; then
    export VESPERA_WINDOW_TEST=1
    "$keys_test" --gtest_filter='WindowHost.ErrorReport*' >"$tmp/report.out" 2>"$tmp/report.err" &
    program_pid=$!
    wid=$(timeout 10 xdotool search --sync --onlyvisible --name '^vespera2 error report( - .*)?$' | head -1)
    [ -n "$wid" ] || fail "error report: no window appeared"
    sleep 1  # past the pause before the prompt
    shot "$tmp/report.png"
    # The screen is dark red (170, 0, 0); the report's character cells are
    # drawn over it: grid row 1 whole (screen rows 8-15), row 2 for the last
    # 8 characters of the message, row 4 the 31 of the prompt (rows 32-39).
    # At scale 2 a screen row is 2.4 window rows.
    for cells in 640x15+0+21 496x14+0+79; do
        [ "$(convert "$tmp/report.png" -crop "$cells" +repage -fx 'r > 0.6 && r < 0.7 && g == 0' -format '%[fx:maxima]' info:)" = 0 ] ||
            fail "error report: dark red left in the character cells $cells"
    done
    for untouched in 140x14+500+79 640x100+0+300; do
        [ "$(convert "$tmp/report.png" -crop "$untouched" +repage -fx 'r > 0.6 && r < 0.7 && g == 0' -format '%[fx:minima]' info:)" = 1 ] ||
            fail "error report: screen outside the report changed at $untouched"
    done
    timeout 5 xdotool windowfocus --sync "$wid"
    xdotool key Return
    finish report 0
    grep -q '^Overflow in module vespera2 at address [0-9A-F]\{4\}:[0-9A-F]\{4\}$' "$tmp/report.err" ||
        fail "error report: not on stderr"
    echo "error report drawn in the window over the screen; a key in the window ended the wait"

    "$keys_test" --gtest_filter='WindowHost.Quit*' >"$tmp/quit.out" 2>"$tmp/quit.err" || fail "quit event test"
    unset VESPERA_WINDOW_TEST
fi

echo "window host: all checks passed"
