#!/usr/bin/env bash
# The emscripten build of each program, run under node with the native
# command line (build-web/node/, made by scripts/web.sh build): the golden
# frame traces exactly, the same report form, a capture with the same pixels
# and palette as the native program's, and bad input refused the same way.
# Usage: e2e_web_node.sh BUILD_DIR (the native build, for the comparisons).
set -u
build=$(cd "${1:?usage: e2e_web_node.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
web=$root/build-web/node
data=$root/tests/data
[ -f "$web/vespera4.js" ] || { echo "FAIL: no $web/vespera4.js (scripts/web.sh build)"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

native_of() { case $1 in vespera4) echo "$build/fireworks/vespera4" ;; vespera3) echo "$build/banner/vespera3" ;; *) echo "$build/drift/vespera2" ;; esac; }

# The golden traces: 2000 frames of each demo, vespera4 with its key script.
for demo in vespera4 vespera3 vespera2; do
  keys=()
  [ -f "$data/$demo.keys" ] && keys=(--keys "$(tr -d '\n' <"$data/$demo.keys")")
  node "$web/$demo.js" --host headless --frames 2000 "${keys[@]}" --trace "$tmp/$demo.trace" >"$tmp/$demo.out" 2>"$tmp/$demo.err"
  status=$?
  [ $status -eq 0 ] || fail "$demo: exit status $status: $(head -3 "$tmp/$demo.err")"
  if cmp -s "$tmp/$demo.trace" "$data/$demo.trace"; then
    echo "$demo: golden trace identical ($(wc -l <"$tmp/$demo.trace") lines)"
  else
    first=$(diff "$tmp/$demo.trace" "$data/$demo.trace" | head -3)
    fail "$demo: trace differs from the golden trace: $first"
  fi
  # The report: one line, the number in the free form with its spaces.
  grep -Eqx ' [0-9]+(\.[0-9]+)? ' "$tmp/$demo.out" && [ "$(wc -l <"$tmp/$demo.out")" -eq 1 ] ||
    fail "$demo: report is not one number line: $(od -c "$tmp/$demo.out" | head -3)"
done

# A capture: the same indexed image and palette as the native program writes
# (the runs go on past it, long enough for the clock to move at native speed).
for demo in vespera4 vespera2; do
  keys=()
  [ $demo = vespera4 ] && keys=(--keys 5:a,40:b)
  node "$web/$demo.js" --host headless --frames 3000 "${keys[@]}" --capture "300:$tmp/$demo.node.png" >/dev/null ||
    fail "$demo: capture run failed"
  "$(native_of $demo)" --host headless --frames 3000 "${keys[@]}" --capture "300:$tmp/$demo.native.png" >/dev/null ||
    fail "$demo: native capture run failed"
  if command -v compare >/dev/null; then
    diff_pixels=$(compare -metric AE "$tmp/$demo.node.png" "$tmp/$demo.native.png" null: 2>&1)
    [ "$diff_pixels" = 0 ] && echo "$demo: capture has the native pixels" || fail "$demo: capture differs in $diff_pixels pixels"
    identify -format '%w %h %[type]\n' "$tmp/$demo.node.png" | grep -q '^320 200 Palette' ||
      fail "$demo: capture is not a 320 x 200 indexed image: $(identify "$tmp/$demo.node.png" 2>&1)"
  fi
done

# An error report (a key at the first frame: the clock has not moved, so the
# speed is a division by zero): the same text and exit status 1. The clock
# may just tick over during that frame, so a run that gave a report instead
# is tried again.
for _ in 1 2 3 4 5; do
  node "$web/vespera3.js" --host headless --keys 1:a >"$tmp/err.node" 2>/dev/null
  s_node=$?
  [ $s_node -eq 0 ] || break
done
for _ in 1 2 3 4 5; do
  "$(native_of vespera3)" --host headless --keys 1:a >"$tmp/err.native" 2>/dev/null && continue
  break
done
[ $s_node -eq 1 ] || fail "error report: exit status $s_node, expected 1"
if cmp -s "$tmp/err.node" "$tmp/err.native" && grep -q '^Division by zero in module vespera3 at address ' "$tmp/err.node"; then
  echo "vespera3: the error report as native"
else
  fail "error report: \"$(cat "$tmp/err.node")\" where native says \"$(cat "$tmp/err.native")\""
fi

# The environment reaches the program as natively: VESPERA_FIRE picks the
# fire path (the plain loop gives the same frames, slower).
VESPERA_FIRE=plain node "$web/vespera2.js" --host headless --frames 300 --trace "$tmp/plain.trace" >/dev/null
VESPERA_FIRE=plain "$(native_of vespera2)" --host headless --frames 300 --trace "$tmp/plain.native.trace" >/dev/null
VESPERA_FIRE=bogus node "$web/vespera2.js" --host headless --frames 10 >/dev/null 2>&1
s_bogus=$?
if cmp -s "$tmp/plain.trace" "$tmp/plain.native.trace" && [ $s_bogus -eq 2 ]; then
  echo "vespera2: VESPERA_FIRE read from the environment"
else
  fail "VESPERA_FIRE: plain trace differs or a bad value gave status $s_bogus"
fi

# Bad input: the native program's one line on stderr, exit status 2, no file left.
while IFS='|' read -r what args; do
  read -ra words <<<"$args"
  node "$web/vespera2.js" "${words[@]}" >"$tmp/bad.out" 2>"$tmp/bad.err"
  s_node=$?
  "$(native_of vespera2)" "${words[@]}" >/dev/null 2>"$tmp/bad.native.err"
  s_native=$?
  [ $s_node -eq 2 ] || fail "$what: exit status $s_node, expected 2"
  cmp -s "$tmp/bad.err" "$tmp/bad.native.err" || fail "$what: \"$(cat "$tmp/bad.err")\" where native says \"$(cat "$tmp/bad.native.err")\""
  [ $s_native -eq 2 ] || fail "$what: the native program gave $s_native"
done <<EOF_CASES
negative frame count|--host headless --frames -3
malformed key script|--host headless --frames 10 --keys 5:nokey
unknown option|--host headless --bogus
unwritable trace|--host headless --frames 10 --trace $tmp/no/such/dir/t.trace
EOF_CASES
[ -z "$(ls "$tmp/no" 2>/dev/null)" ] || fail "a file was left behind"

[ $failed -eq 0 ] && echo "node builds: all checks passed"
exit $failed
