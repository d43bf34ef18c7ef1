#!/usr/bin/env bash
# vespera2 on the terminal host under an interactive shell in tmux, for what
# job control does: Ctrl+Z and kill -TSTP stop it with the terminal given
# back, fg brings the picture back with the terminal raw again, Ctrl+\ ends
# it as SIGQUIT does, and Ctrl+C at "Hit any key to return to system" leaves
# the terminal as it was. `stty -a` is the same before and after every case.
set -u
BUILD=${1:?usage: e2e_terminal_signals.sh BUILD_DIR}
PROG=$BUILD/drift/vespera2
command -v tmux >/dev/null 2>&1 || { echo "tmux is not installed: skipped"; exit 77; }
[ -x "$PROG" ] || { echo "FAIL: no $PROG"; exit 1; }

WORK=$(mktemp -d)
SOCKET=vespera-signals-$$
tmx() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() { tmx kill-server >/dev/null 2>&1; rm -rf "$WORK"; }
trap cleanup EXIT
HALF_BLOCK=$'\xe2\x96\x80'

fail() {
    echo "FAIL: $*"
    tmx capture-pane -p -t sh 2>/dev/null | grep -v '^$' | tail -8 | cut -b1-100 | cat -v
    exit 1
}

wait_until() {  # SECONDS COMMAND...
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

flag() { tmx display -p -t sh "#{$1}"; }
on_alternate() { [ "$(flag alternate_on)" = 1 ]; }
off_alternate() { [ "$(flag alternate_on)" = 0 ] && [ "$(flag cursor_flag)" = 1 ]; }
pane_has() { tmx capture-pane -p -t sh | grep -qE "$1"; }
covered() { [ "$(tmx capture-pane -p -t sh | LC_ALL=C grep -c "$HALF_BLOCK")" -ge 20 ]; }
say() { tmx send-keys -t sh -l "$1"; tmx send-keys -t sh Enter; }
# The terminal's settings now, read from outside through the pane's tty.
settings_now() { stty -a <"$(flag pane_tty)"; }

tmx new-session -d -s sh -x 100 -y 30 "env -u COLORTERM PS1='$ ' bash --norc --noprofile -i" || fail "tmux did not start"
wait_until 10 pane_has '^\$' || fail "no shell prompt"
say "stty -a >$WORK/before"
wait_until 5 test -s "$WORK/before" || fail "no settings before"

# One run per case, started by the shell itself so that the job is the
# program alone; once it has ended, the shell says its exit status and the
# settings after.
run() {  # NAME OPTIONS...
    shift
    rm -f "$WORK/after" "$WORK/stopped"
    say "$PROG --host terminal $*"
}
program_pid() { pgrep -P "$(flag pane_pid)" -x vespera2; }
no_program() { ! program_pid >/dev/null; }
ended() {  # NAME STATUS
    wait_until 15 no_program || fail "$1: the program did not end"
    say "echo EXIT-$1=\$?; stty -a >$WORK/after"
    wait_until 5 pane_has "^EXIT-$1=" || fail "$1: no exit status"
    pane_has "^EXIT-$1=$2\$" || fail "$1: exit status is not $2"
    wait_until 5 test -s "$WORK/after" || fail "$1: no settings after"
    cmp -s "$WORK/before" "$WORK/after" || fail "$1: stty -a differs after the run: $(diff "$WORK/before" "$WORK/after" | tr '\n' ' ')"
    off_alternate || fail "$1: still on the alternate screen, or the cursor hidden"
}
stopped() {  # NAME: stopped, with the terminal given back
    wait_until 10 pane_has 'Stopped' || fail "$1: not stopped"
    wait_until 5 off_alternate || fail "$1: stopped on the alternate screen, or the cursor hidden"
    say "stty -a >$WORK/stopped"
    wait_until 5 test -s "$WORK/stopped" || fail "$1: no settings while stopped"
    cmp -s "$WORK/before" "$WORK/stopped" || fail "$1: stty -a differs while stopped"
    rm -f "$WORK/stopped"
    say clear
}
resumed() {  # NAME: back on the alternate screen, raw, with the whole picture
    say fg
    wait_until 10 on_alternate || fail "$1: not back on the alternate screen after fg"
    wait_until 10 covered || fail "$1: the picture is not drawn again after fg"
    settings_now | grep -q -- '-icanon' || fail "$1: the terminal is not raw again after fg"
    settings_now | grep -q -- '-echo ' || fail "$1: the terminal echoes after fg"
}

# 1. Ctrl+Z, then fg, then Esc ends it with the report.
run ctrlz --fps 30
wait_until 15 covered || fail "ctrlz: no picture"
tmx send-keys -t sh C-z
stopped ctrlz
resumed ctrlz
tmx send-keys -t sh Escape
ended ctrlz 0
echo "Ctrl+Z: stopped with the terminal restored; fg: raw again and redrawn; Esc: exit 0"

# 2. kill -TSTP from outside, and a second stop and resume.
run tstp --fps 30
wait_until 15 covered || fail "tstp: no picture"
for round in 1 2; do
    kill -TSTP "$(program_pid)"
    stopped "tstp $round"
    resumed "tstp $round"
done
tmx send-keys -t sh q
ended tstp 0
echo "kill -TSTP twice: stopped and resumed each time"

# 3. Ctrl+\ ends it as SIGQUIT does.
run quit --fps 30
wait_until 15 covered || fail "quit: no picture"
tmx send-keys -t sh 'C-\'
ended quit 131
echo "Ctrl+\\: exit status 131, terminal restored"

# 4. Ctrl+C at "Hit any key to return to system". A run of one frame shorter
# than a step of the clock fails with "Division by zero" on the text screen;
# a few tries give one.
for attempt in 1 2 3 4 5 6 7 8; do
    tmx send-keys -t sh C-l
    run "prompt$attempt" --keys 1:x
    if wait_until 5 pane_has 'Hit any key to return to system'; then
        sleep 0.5  # past the short pause before the wait
        tmx send-keys -t sh C-c
        ended "prompt$attempt" 1
        echo "Ctrl+C at the error report's prompt: exit status 1, terminal restored (try $attempt)"
        echo PASS
        exit 0
    fi
    ended "prompt$attempt" 0
done
echo "no run short enough for a Division by zero in 8 tries: the prompt case not tried"
echo PASS
