#!/usr/bin/env bash
# A long run of each demo on the headless host: 1,000,000 frames with a key
# script, twice with a trace. Checks that the peak memory stays what it is
# after 1000 frames, and that the two traces are the same (and begin with the
# 1000-frame run's), then prints the figures.
#
#   scripts/long-run.sh                      every demo
#   scripts/long-run.sh vespera2             one or more demos
#   FRAMES=100000 scripts/long-run.sh        a shorter run
#
# The two long runs of a demo run side by side. Peak memory is the maximum
# resident set size from /usr/bin/time; it may differ by a few pages between
# runs of any length, so up to RSS_SLACK_KB (default 256) more is allowed.
# Files go to build/long-run/. Exit status 1 when a check fails.
set -euo pipefail
cd "$(dirname "$0")/.."

frames=${FRAMES:-1000000}
short=1000
slack=${RSS_SLACK_KB:-256}
demos=("$@")
[ ${#demos[@]} -eq 0 ] && demos=(vespera2 vespera3 vespera4)
[ -x /usr/bin/time ] || { echo "long-run.sh: needs /usr/bin/time (Debian: apt-get install time)" >&2; exit 2; }

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
out=build/long-run
mkdir -p "$out"

# vespera2 and vespera3 end on any key poll_key returns, so they get keys it
# takes and drops (scan code 141, outside the standard set); vespera4
# launches a ball on each key, and gets a burst now and then.
key_script() {
  local demo=$1 step=$2 f s=""
  for ((f = 1; f <= frames; f += step)); do
    if [ "$demo" = vespera4 ]; then
      s+="$f:x,"
      if (( f % (step * 40) == 1 )); then s+="$f:a,$f:b,$f:c,$f:d,$f:e,$f:f,$f:g,$f:h,"; fi
    else
      s+="$f:scan:141,"
    fi
  done
  echo "${s%,}"
}

program_path() {
  case "$1" in
    vespera4) echo build/fireworks/vespera4 ;;
    vespera3) echo build/banner/vespera3 ;;
    vespera2) echo build/drift/vespera2 ;;
    *) echo "long-run.sh: unknown demo \"$1\" (vespera4, vespera3 or vespera2)" >&2; exit 2 ;;
  esac
}

peak_kb() { sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1"; }
wall() { sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$1"; }

status=0
for demo in "${demos[@]}"; do
  prog=$(program_path "$demo")
  keys=$(key_script "$demo" 250)
  echo "== $demo: $frames frames, $(tr ',' '\n' <<<"$keys" | wc -l) scripted keys"

  /usr/bin/time -v -o "$out/$demo.short.time" "$prog" --host headless --frames $short --keys "$keys" \
    --trace "$out/$demo.short.trace" >"$out/$demo.short.out"
  for run in a b; do
    /usr/bin/time -v -o "$out/$demo.$run.time" "$prog" --host headless --frames "$frames" --keys "$keys" \
      --trace "$out/$demo.$run.trace" >"$out/$demo.$run.out" &
  done
  wait

  shown=$(tail -n 1 "$out/$demo.a.trace")
  rss_short=$(peak_kb "$out/$demo.short.time")
  rss_a=$(peak_kb "$out/$demo.a.time")
  rss_b=$(peak_kb "$out/$demo.b.time")
  printf '   %-26s %s\n' "last trace line:" "$shown" \
    "frames/s (report):" "$(tr -d ' ' <"$out/$demo.a.out") and $(tr -d ' ' <"$out/$demo.b.out")" \
    "wall time:" "$(wall "$out/$demo.a.time") and $(wall "$out/$demo.b.time")" \
    "peak RSS $short frames:" "$rss_short KB" \
    "peak RSS $frames frames:" "$rss_a KB and $rss_b KB" \
    "trace sha256:" "$(sha256sum <"$out/$demo.a.trace" | cut -c1-16)..."

  if cmp -s "$out/$demo.a.trace" "$out/$demo.b.trace"; then
    echo "   traces of the two long runs: identical ($(wc -l <"$out/$demo.a.trace") lines)"
  else
    echo "   traces of the two long runs: DIFFER"; status=1
  fi
  if [ "$(head -n "$short" "$out/$demo.short.trace")" = "$(head -n "$short" "$out/$demo.a.trace")" ]; then
    echo "   first $short frames: as in the $short-frame run"
  else
    echo "   first $short frames: DIFFER from the $short-frame run"; status=1
  fi
  for rss in "$rss_a" "$rss_b"; do
    if (( rss > rss_short + slack )); then
      echo "   peak memory grew by $((rss - rss_short)) KB (more than $slack KB)"; status=1
    fi
  done
  [ "$shown" = "END frames=$frames" ] || { echo "   the run did not reach frame $frames"; status=1; }
done
exit $status
