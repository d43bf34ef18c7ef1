#!/usr/bin/env bash
# The programs' output files and report under every way a run can end: no
# temporary file is left after a signal, a broken pipe, the file size limit
# or a lost X connection; failures are named on stderr with a non-zero exit;
# special files are written, never replaced (in a private mount namespace
# with a /dev of our own, when we may make one).
set -u
# Job control: a background job then keeps SIGINT and SIGQUIT as they are
# (without it, the shell has them ignored).
set -m
ulimit -c 0  # SIGQUIT dumps no core here
BUILD=${1:?usage: e2e_outputs.sh BUILD_DIR}
PROG=$BUILD/drift/vespera2
[ -x "$PROG" ] || { echo "FAIL: no $PROG"; exit 1; }

WORK=$(mktemp -d)
XVFB_PID=
cleanup() {
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The folder holds exactly the files named (hidden ones too).
only_files() {  # DIR NAMES...
    local dir=$1
    shift
    local want have
    want=$(printf '%s\n' "$@" | sort)
    have=$(ls -A "$dir" | sort)
    [ "$want" = "$have" ] || { echo "in $dir: '$(echo $have)', expected '$(echo $want)'"; return 1; }
}

wait_for_temp() {  # DIR: until the run has opened its temporary file
    for _ in $(seq 100); do
        ls -A "$1" | grep -q '^\.vespera\.tmp\.' && return 0
        sleep 0.05
    done
    return 1
}

# 1. Signals. SIGINT ends the headless run with its report and status 0;
# SIGTERM, SIGHUP and SIGQUIT end it by the signal. No temporary file stays.
for sig in INT TERM HUP QUIT; do
    d=$WORK/sig-$sig
    mkdir "$d"
    "$PROG" --host headless --fps 200 --trace "$d/trace.txt" >"$d/out" 2>"$d/err" &
    pid=$!
    wait_for_temp "$d" || fail "SIG$sig: no temporary file while running"
    sleep 0.2
    kill -s "$sig" "$pid"
    wait "$pid" 2>/dev/null
    status=$?
    if [ "$sig" = INT ]; then
        [ "$status" -eq 0 ] || fail "SIGINT: exit status $status, not 0"
        grep -qE '^ [0-9.]+ $' "$d/out" || fail "SIGINT: no report line: $(cat "$d/out")"
        only_files "$d" out err trace.txt || fail "SIGINT: files left"
        tail -1 "$d/trace.txt" | grep -q '^END frames=' || fail "SIGINT: the trace is not complete"
    else
        want=$((128 + $(kill -l "$sig")))
        [ "$status" -eq "$want" ] || fail "SIG$sig: exit status $status, not $want"
        only_files "$d" out err || fail "SIG$sig: files left"
    fi
    echo "SIG$sig: exit status $status, no temporary file left"
done

# 2. A broken pipe: the error reaches stderr and the status is not 0.
d=$WORK/pipe
mkdir "$d"
"$PROG" --host headless --trace - --capture 100000:"$d/never.png" 2>"$d/err" | head -2 >"$d/head"
status=${PIPESTATUS[0]}
[ "$status" -ne 0 ] || fail "broken pipe: exit status 0"
grep -q '^vespera2: cannot write "-": Broken pipe$' "$d/err" || fail "broken pipe: stderr says '$(cat "$d/err")'"
[ "$(wc -l <"$d/head")" -eq 2 ] || fail "broken pipe: head did not get its lines"
only_files "$d" err head || fail "broken pipe: files left"
echo "trace into a closed pipe: '$(head -1 "$d/err")', exit status $status"

# 3. The file size limit: the write fails with its reason.
d=$WORK/xfsz
mkdir "$d"
(ulimit -f 8 && exec "$PROG" --host headless --frames 20000 --trace "$d/trace.txt" >/dev/null 2>"$d/err")
status=$?
[ "$status" -eq 1 ] || fail "file size limit: exit status $status, not 1"
grep -q '^vespera2: cannot write ".*trace.txt": File too large$' "$d/err" || fail "file size limit: stderr says '$(cat "$d/err")'"
only_files "$d" err || fail "file size limit: files left"
echo "file size limit: '$(cat "$d/err")'"

# 4. The report itself: a full disk, a closed standard output.
"$PROG" --host headless --frames 3000 >/dev/full 2>"$WORK/full.err"
status=$?
[ "$status" -eq 1 ] || fail "report to /dev/full: exit status $status"
grep -qx 'vespera2: cannot write the report: No space left on device' "$WORK/full.err" || fail "report to /dev/full: '$(cat "$WORK/full.err")'"
"$PROG" --host headless --frames 3000 --trace "$WORK/closed.txt" >&- 2>"$WORK/closed.err"
status=$?
[ "$status" -eq 1 ] || fail "report to a closed stdout: exit status $status"
grep -qx 'vespera2: cannot write the report: Bad file descriptor' "$WORK/closed.err" || fail "closed stdout: '$(cat "$WORK/closed.err")'"
tail -1 "$WORK/closed.txt" | grep -q '^END frames=3000$' || fail "closed stdout: the trace took the report's place"
echo "report to a full disk and to a closed stdout: named, exit status 1"

# 5. Refused before the start: a folder, the same file twice; no picture on
# a terminal that is not one.
"$PROG" --host headless --frames 5 --trace "$WORK" 2>"$WORK/dir.err"
[ $? -eq 2 ] || fail "a folder as the trace is not refused with status 2"
grep -q ': Is a directory$' "$WORK/dir.err" || fail "folder: '$(cat "$WORK/dir.err")'"
"$PROG" --host headless --frames 5 --trace "$WORK/same.png" --capture 3:"$WORK/./same.png" 2>"$WORK/same.err"
[ $? -eq 2 ] || fail "the same file twice is not refused with status 2"
grep -q 'is given as two outputs$' "$WORK/same.err" || fail "same file: '$(cat "$WORK/same.err")'"
"$PROG" --host terminal --frames 5 2>"$WORK/cat.err" | cat >/dev/null
grep -qx 'vespera2: cannot use the terminal: standard output is not a terminal' "$WORK/cat.err" ||
    fail "--host terminal | cat: '$(cat "$WORK/cat.err")'"
echo "folder, same file twice, terminal into a pipe: refused with the reason"

# 6. Special files and a full disk in a mount namespace of our own: a /dev
# on tmpfs with its own null device, and a 64 KiB tmpfs that fills.
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    cat >"$WORK/ns.sh" <<EOF
set -e
mount --make-rprivate /
mount -t tmpfs tmpfs /dev
mknod -m 666 /dev/null c 1 3
mknod -m 666 /dev/full c 1 7
"$PROG" --host headless --frames 3000 --trace /dev/null --capture 5:/dev/null --capture 6:/dev/null >/dev/null 2>&1 && exit 10
"$PROG" --host headless --frames 3000 --trace /dev/null --capture 5:"$WORK/ns.png" >/dev/null
[ -c /dev/null ] || exit 11
mkdir "$WORK/small"
mount -t tmpfs -o size=64k tmpfs "$WORK/small"
set +e
"$PROG" --host headless --frames 100000 --trace "$WORK/small/trace.txt" >/dev/null 2>"$WORK/small.err"
echo \$? >"$WORK/small.status"
ls -A "$WORK/small" >"$WORK/small.left"
EOF
    unshare -m sh "$WORK/ns.sh"
    status=$?
    [ "$status" -eq 0 ] || fail "mount namespace: step failed with $status (10: /dev/null twice accepted; 11: /dev/null replaced)"
    [ "$(cat "$WORK/small.status")" -eq 1 ] || fail "full disk: exit status $(cat "$WORK/small.status")"
    grep -q 'trace.txt": No space left on device$' "$WORK/small.err" || fail "full disk: '$(cat "$WORK/small.err")'"
    [ ! -s "$WORK/small.left" ] || fail "full disk: left $(cat "$WORK/small.left")"
    echo "/dev/null stays the device; a full disk: '$(cat "$WORK/small.err")'"
else
    echo "not root or no unshare: /dev/null and the full disk not tried"
fi

# 7. The window: killed by the X server (xkill) and the X server gone. Xlib
# ends the program with exit(); no temporary file stays. --scale is held to
# the desktop.
if [ -x "$BUILD/fireworks/vespera4" ] && command -v Xvfb >/dev/null && command -v xdotool >/dev/null &&
    command -v xkill >/dev/null; then
    start_x() {
        exec 5<> <(:)
        Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        read -r -t 10 n <&5 || fail "Xvfb did not start"
        exec 5<&-
        export DISPLAY=:$n
    }
    start_x
    "$PROG" --host window --scale 40 --frames 20 --fps 50 2>"$WORK/scale.err" >/dev/null || fail "--scale 40: the run failed: $(cat "$WORK/scale.err")"
    grep -qx 'vespera2: --scale 40 is larger than the desktop (1024 x 768): using 3' "$WORK/scale.err" ||
        fail "--scale 40: '$(cat "$WORK/scale.err")'"
    echo "--scale 40 on 1024 x 768: '$(cat "$WORK/scale.err")'"
    for how in xkill server; do
        d=$WORK/x-$how
        mkdir "$d"
        "$PROG" --host window --trace "$d/trace.txt" >/dev/null 2>"$d/err" &
        pid=$!
        wait_for_temp "$d" || fail "$how: no temporary file"
        for _ in $(seq 100); do
            id=$(xdotool search --name '^vespera2$' 2>/dev/null | head -1)
            [ -n "$id" ] && break
            sleep 0.1
        done
        [ -n "$id" ] || fail "$how: no window"
        if [ $how = xkill ]; then
            xkill -id "$id" >/dev/null 2>&1
        else
            kill "$XVFB_PID"
            wait "$XVFB_PID" 2>/dev/null
        fi
        wait "$pid"
        status=$?
        [ "$status" -ne 0 ] || fail "$how: exit status 0"
        only_files "$d" err || fail "$how: files left"
        echo "window ($how): exit status $status, no temporary file left"
    done
    XVFB_PID=
else
    echo "no Xvfb, xdotool or xkill: the window cases not tried"
fi

echo PASS
