#!/usr/bin/env bash
# `cmake --install` into a fresh prefix, and the installed programs as a user
# meets them: in PREFIX/bin, a manual page each that man renders without a
# warning, a desktop entry each that desktop-file-validate accepts, and a
# first run from a shell with neither a display nor a terminal.
# Usage: e2e_install.sh BUILD_DIR. Exit 77 when man is missing.
set -u
build=$(cd "${1:?usage: e2e_install.sh BUILD_DIR}" && pwd)
command -v man >/dev/null || { echo "skipped: man is not installed"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
prefix=$tmp/prefix

cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install"; }

for program in vespera4 vespera3 vespera2; do
    [ -x "$prefix/bin/$program" ] || fail "$program is not in PREFIX/bin"
    "$prefix/bin/$program" --version | grep -q "^$program [0-9]" || fail "$program --version"

    page=$prefix/share/man/man6/$program.6
    [ -f "$page" ] || fail "no manual page $page"
    MANWIDTH=80 man --warnings -l "$page" >"$tmp/$program.man" 2>"$tmp/$program.man.err" </dev/null ||
        fail "man -l $page"
    [ -s "$tmp/$program.man.err" ] && { cat "$tmp/$program.man.err"; fail "$program.6: man warns"; }
    for section in NAME SYNOPSIS DESCRIPTION KEYS OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
        grep -q "^$section\$" "$tmp/$program.man" || fail "$program.6: no section $section"
    done
    # Every option of --help is in the manual page.
    for option in $("$prefix/bin/$program" --help | grep -o '^  --[a-z-]*' ); do
        grep -q -- "$option" "$tmp/$program.man" || fail "$program.6: no $option"
    done
    grep -q "^$program - " "$tmp/$program.man" || grep -q "^       $program - " "$tmp/$program.man" ||
        fail "$program.6: NAME line"

    entry=$prefix/share/applications/$program.desktop
    [ -f "$entry" ] || fail "no desktop entry $entry"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$entry" >"$tmp/validate" 2>&1 && [ ! -s "$tmp/validate" ] ||
            { cat "$tmp/validate"; fail "$entry is not valid"; }
    fi
    grep -q "^Exec=$program " "$entry" || fail "$entry: Exec is not $program"
done
echo "installed: bin/vespera{4,3,2}, man6 pages rendered by man without warnings, desktop entries valid"

# A first run with neither a display nor a terminal: the reason and the host
# that would work on stderr, then the machine's own error report.
program=$prefix/bin/vespera2
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$program" </dev/null >"$tmp/run.out" 2>"$tmp/run.err"
status=$?
[ "$status" -eq 1 ] || fail "no display, no terminal: exit status $status, expected 1"
grep -q 'no display.*not a terminal.*--host headless' "$tmp/run.err" ||
    { cat "$tmp/run.err"; fail "no display, no terminal: no reason on stderr"; }
grep -q '^Illegal function call in module vespera2' "$tmp/run.err" || fail "no error report"
env -u DISPLAY "$program" --host=headless --frames=3000 </dev/null >"$tmp/headless.out" 2>"$tmp/headless.err" ||
    fail "--host=headless --frames=3000: $(cat "$tmp/headless.err")"
grep -Eq '^ [0-9]*\.?[0-9]+ $' "$tmp/headless.out" || fail "--host=headless: report $(cat "$tmp/headless.out")"
echo "no display, no terminal: $(head -1 "$tmp/run.err")"
echo "install: all checks passed"
