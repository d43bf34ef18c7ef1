#!/usr/bin/env bash
# vespera2 on the terminal host, in a tmux pane of a fixed size: the pane is
# covered with coloured half blocks while it runs (tmux shows no pixels, so
# asking the terminal finds half blocks), in as many colours as COLORTERM,
# TERM and terminfo say, with black margins, and a key, Ctrl+C or SIGTERM
# gives the terminal back as it was (normal screen, cursor shown, same
# terminal settings), with the report line after a key and Ctrl+C.
set -u
BUILD=${1:?usage: e2e_terminal.sh BUILD_DIR}
PROG=$BUILD/drift/vespera2
command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipped"; exit 77; }
[ -x "$PROG" ] || { echo "FAIL: no $PROG"; exit 1; }

WORK=$(mktemp -d)
SOCKET=vespera-e2e-$$
tmx() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() { tmx kill-server >/dev/null 2>&1; rm -rf "$WORK"; }
trap cleanup EXIT

COLUMNS_=160
ROWS_=50
HALF_BLOCK=$'\xe2\x96\x80'

fail() {
    echo "FAIL: $*"
    if [ -f "$WORK/pane" ]; then
        echo "--- pane (first 5 lines, 240 bytes each):"
        head -5 "$WORK/pane" | cut -b1-240 | cat -v
    fi
    exit 1
}

# Runs the program in its own session. The pane's shell keeps the terminal
# settings from before and after, the program's pid and its exit status.
start() {  # NAME COLORTERM-VALUE EXTRA-OPTIONS...
    local name=$1 colorterm=$2
    shift 2
    local colour_env="env -u COLORTERM ${TERM_ENV:-}"
    [ -n "$colorterm" ] && colour_env="env COLORTERM=$colorterm ${TERM_ENV:-}"
    cat >"$WORK/$name.sh" <<EOF
stty -g >"$WORK/$name.before"
sh -c 'echo \$\$ >"$WORK/$name.pid"; exec $colour_env "$PROG" --host terminal $*'
echo "EXIT=\$?"
stty -g >"$WORK/$name.after"
exec sleep 600
EOF
    tmx new-session -d -s "$name" -x "$COLUMNS_" -y "$ROWS_" "sh $WORK/$name.sh" || fail "$name: tmux did not start"
}

capture() { tmx capture-pane -e -p -t "$1" >"$WORK/pane"; }
flag() { tmx display -p -t "$1" "#{$2}"; }

# Lines of the pane that hold exactly N half blocks.
lines_with_blocks() {  # NAME N
    capture "$1"
    LC_ALL=C awk -v n="$2" -v hb="$HALF_BLOCK" '{ if (gsub(hb, "") == n) k++ } END { print k + 0 }' "$WORK/pane"
}

wait_until() {  # SECONDS COMMAND...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

pane_shows() { capture "$1"; grep -qE "$2" "$WORK/pane"; }
pane_covered() { [ "$(lines_with_blocks "$1" "$2")" -eq "$3" ]; }
has_exited() { capture "$1"; grep -q '^EXIT=' "$WORK/pane"; }

# While running: the alternate screen, no cursor, every line of the pane
# full of half blocks, and colours that are not all black.
check_running() {  # NAME COLOUR-PATTERN
    local name=$1
    wait_until 15 pane_covered "$name" "$COLUMNS_" "$ROWS_" ||
        fail "$name: the pane is not covered with $COLUMNS_ half blocks on each of $ROWS_ lines"
    [ "$(flag "$name" alternate_on)" = 1 ] || fail "$name: not on the alternate screen"
    [ "$(flag "$name" cursor_flag)" = 0 ] || fail "$name: the cursor is shown"
    # The first picture may still be the black screen of a machine that is
    # busy with other tests; the fire follows within a few pictures.
    wait_until 15 pane_shows "$name" "$2" || fail "$name: no fire colours ($2) in the pane"
}

# After the end: the normal screen with the cursor, the settings as before,
# no picture left, and the expected exit status.
check_restored() {  # NAME EXIT-STATUS
    local name=$1
    wait_until 15 has_exited "$name" || fail "$name: the program did not end"
    grep -qx "EXIT=$2" "$WORK/pane" || fail "$name: exit status is not $2"
    [ "$(flag "$name" alternate_on)" = 0 ] || fail "$name: still on the alternate screen"
    [ "$(flag "$name" cursor_flag)" = 1 ] || fail "$name: the cursor is still hidden"
    wait_until 5 test -s "$WORK/$name.after" || fail "$name: no settings after the run"
    cmp -s "$WORK/$name.before" "$WORK/$name.after" || fail "$name: the terminal settings were not restored"
    grep -q "$HALF_BLOCK" "$WORK/pane" && fail "$name: half blocks left on the normal screen"
    return 0
}

report_line() { grep -E '^ [0-9]*\.?[0-9]+(D[+-][0-9]+)? ?$' "$WORK/pane" | head -1; }

# 1. 24-bit colour. Ctrl+Up has a PC code that poll_key drops, so it does
# not end the program; a lone Esc does, with the report.
start key truecolor
check_running key '\[38;2;2[0-9][0-9];[0-9]+;[0-9]+m'
tmx send-keys -t key C-Up
sleep 1
[ "$(flag key alternate_on)" = 1 ] || fail "key: Ctrl+Up ended the program"
tmx send-keys -t key Escape
check_restored key 0
fps=$(report_line)
[ -n "$fps" ] || fail "key: no report line after the key"
echo "24-bit colour, Esc: report line '$fps'"

# 2. 256 colours (TERM's terminfo entry says 256); Ctrl+C ends it as the
# exit key does, with the report.
TERM_ENV=TERM=screen-256color start ctrlc ""
check_running ctrlc '\[38;5;(1[0-9][0-9]|2[0-2][0-9])m'
grep -q '38;2;' "$WORK/pane" && fail "ctrlc: 24-bit colours without COLORTERM"
sleep 1
tmx send-keys -t ctrlc C-c
check_restored ctrlc 0
fps=$(report_line)
[ -n "$fps" ] || fail "ctrlc: no report line after Ctrl+C"
echo "256 colours, Ctrl+C: report line '$fps'"

# 3. A resized terminal is drawn at its new size; SIGTERM restores the terminal.
start term truecolor --fps 50
check_running term '\[38;2;2[0-9][0-9];'
tmx resize-window -t term -x 80 -y 24 || fail "term: tmux cannot resize the window"
wait_until 15 pane_covered term 76 24 || fail "term: not redrawn as 76 x 24 cells after the resize to 80 x 24"
kill -TERM "$(cat "$WORK/term.pid")"
COLUMNS_=80 ROWS_=24 check_restored term 143
echo "resize to 80 x 24: 24 lines of 76 cells; SIGTERM: terminal restored"

# 4. Eight colours where terminfo says 8 (TERM=screen), in a pane wider than
# the picture: 12 black columns on each side of 76 x 24 cells.
COLUMNS_=100 ROWS_=24
TERM_ENV=TERM=screen start eight ""
wait_until 15 pane_covered eight 76 24 || fail "eight: the pane is not covered with 76 half blocks on each of 24 lines"
wait_until 15 pane_shows eight '\[3[1-7]' || fail "eight: no fire colours in 8 colours"
grep -qE '38;[25];|\[(9[0-7]|10[0-7])m' "$WORK/pane" && fail "eight: colours beyond the first 8"
head -1 "$WORK/pane" | grep -qE $'^\e\\[(0;)?40m {12}' || fail "eight: the margin is not black"
tmx send-keys -t eight x
check_restored eight 0
echo "8 colours (TERM=screen): 76 x 24 cells, black margins"

# 5. The Linux console: 16 colours; a locale that is not UTF-8: no half
# blocks, a space a pixel in its background colour.
TERM_ENV="TERM=linux LANG=C LC_ALL= LC_CTYPE=" start ascii ""
wait_until 15 pane_shows ascii '\[10[1-7]m' || fail "ascii: no bright background colours of the 16"
grep -q "$HALF_BLOCK" "$WORK/pane" && fail "ascii: half blocks in a locale that is not UTF-8"
grep -qE '38;[25];|48;[25];' "$WORK/pane" && fail "ascii: colours beyond the 16"
tmx send-keys -t ascii x
check_restored ascii 0
echo "16 colours (TERM=linux), LANG=C: spaces in background colours"

echo "PASS"
