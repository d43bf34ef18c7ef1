#!/usr/bin/env bash
# A live session replayed exactly: each demo in a real window on a virtual X
# display, keys typed by xdotool, with --save-keys and --trace; then the
# saved keys replayed headless with --keys @FILE --trace. The two traces must
# be equal, frame for frame. The replay is also recorded as a GIF (every
# 50th frame), which ImageMagick must read back with the right frame count
# and delays.
# Usage: e2e_record.sh BUILD_DIR. Exit 77 when Xvfb or a tool is missing.
set -u
build=$(cd "${1:?usage: e2e_record.sh BUILD_DIR}" && pwd)

for tool in Xvfb xdotool identify; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
grep -q '^SDL2_FOUND:INTERNAL=1' "$build/CMakeCache.txt" 2>/dev/null ||
    { echo "skipped: built without SDL2"; exit 77; }

tmp=$(mktemp -d)
xvfb_pid=""
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && wait "$xvfb_pid" 2>/dev/null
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

# session NAME PROGRAM KEY...: runs PROGRAM in a window, types the keys (a
# "pause" waits a moment), waits for its end, replays the saved keys
# headless and compares the traces.
session() {
    local name=$1 program=$2 status
    shift 2
    "$program" --host window --scale 1 --save-keys "$tmp/$name.keys" --trace "$tmp/$name.live" \
        >"$tmp/$name.out" 2>"$tmp/$name.err" &
    program_pid=$!
    local wid
    wid=$(timeout 10 xdotool search --sync --onlyvisible --name "^$(basename "$program")\$" | head -1)
    [ -n "$wid" ] || fail "$name: no window appeared"
    timeout 5 xdotool windowfocus --sync "$wid"
    sleep 0.5
    for key in "$@"; do
        if [ "$key" = pause ]; then sleep 0.3; else xdotool key --delay 30 "$key"; fi
    done
    for _ in $(seq 100); do
        kill -0 "$program_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$program_pid" 2>/dev/null && fail "$name: still running after its exit key"
    wait "$program_pid"
    status=$?
    program_pid=""
    [ "$status" -eq 0 ] || fail "$name: live run exit status $status"
    [ -s "$tmp/$name.keys" ] || fail "$name: no keys saved"

    "$program" --host headless --keys "@$tmp/$name.keys" --trace "$tmp/$name.replay" \
        --record "$tmp/$name.gif" --record-every 50 >"$tmp/$name.replay.out" 2>"$tmp/$name.replay.err" ||
        fail "$name: replay exit status $?"
    local frames
    frames=$(grep -c '^[0-9]' "$tmp/$name.live")
    cmp -s "$tmp/$name.live" "$tmp/$name.replay" ||
        fail "$name: the replay's trace differs from the live run's ($frames frames; keys $(head -c 300 "$tmp/$name.keys"))"
    # One GIF frame per 50 frames of the run, lasting 50 frames at 70 per
    # second, the last one to the end of the run.
    local gif_frames delays
    gif_frames=$(identify -ping "$tmp/$name.gif" | wc -l)  # -ping: attributes only, for long recordings
    [ "$gif_frames" -eq $(( (frames + 49) / 50 )) ] ||
        fail "$name: GIF has $gif_frames frames, expected $(( (frames + 49) / 50 )) of $frames"
    delays=$(identify -ping -format '%T\n' "$tmp/$name.gif" | awk '{ s += $1 } END { print s }')
    [ "$delays" -eq $(( frames * 100 / 70 )) ] ||
        fail "$name: GIF delays add up to $delays hundredths, expected $(( frames * 100 / 70 ))"
    echo "$name: $frames frames, keys $(head -c 120 "$tmp/$name.keys"), traces equal, GIF $gif_frames frames"
}

# Fireworks: keys launch balls, typed in bursts and one at a time; Esc ends it.
session v4 "$build/fireworks/vespera4" a b pause space F1 x pause ctrl+Up c d e pause Escape
# Banner: a key it takes and drops (Ctrl+Up), then any key ends it.
session v3 "$build/banner/vespera3" pause ctrl+Up pause q
# Drift: ended by a key with no character (an arrow).
session v2 "$build/drift/vespera2" pause Right
echo "ok"
