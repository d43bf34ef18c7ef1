#!/usr/bin/env bash
# Two builds side by side in one session: each demo's headless frames per
# second on every fire path, without and with --trace, runs of the two builds
# alternating so that both see the same machine. Prints the median and the
# best run of each (on a shared machine the best is the nearer to its speed
# alone).
#
# Usage: scripts/bench-compare.sh BEFORE_BUILD AFTER_BUILD
#   RUNS=5            runs of each demo, path and build
#   FRAMES=40000      frames per run (PLAIN_FRAMES=4000 for the plain loop)
set -euo pipefail
if [ $# -ne 2 ] || [ ! -d "$1" ] || [ ! -d "$2" ]; then
  echo "usage: scripts/bench-compare.sh BEFORE_BUILD AFTER_BUILD (two build folders)" >&2
  exit 2
fi
before=$1 after=$2
runs=${RUNS:-5} frames=${FRAMES:-40000} plain_frames=${PLAIN_FRAMES:-4000}
for n in "$runs" "$frames" "$plain_frames"; do
  case "$n" in ''|*[!0-9]*|0) echo "bench-compare.sh: RUNS, FRAMES and PLAIN_FRAMES must be positive whole numbers" >&2; exit 2 ;; esac
done
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
best() { sort -g | tail -1; }
fps_of() {  # program path frames [--trace]
  local program=$1 path=$2 count=$3
  shift 3
  VESPERA_FIRE=$path "$program" --host headless --frames "$count" "$@" | awk 'NF == 1 && $1 + 0 > 0 { print $1 + 0 }'
}

printf '%-9s %-9s %-6s %21s %21s\n' demo path trace "before: median (best)" "after: median (best)"
for entry in vespera4:fireworks vespera3:banner vespera2:drift; do
  demo=${entry%%:*} dir=${entry#*:}
  for path in plain portable avx2; do
    count=$frames
    [ "$path" = plain ] && count=$plain_frames
    for with_trace in no yes; do
      extra=()
      [ "$with_trace" = yes ] && extra=(--trace "$trace")
      b=() a=()
      for ((i = 0; i < runs; i++)); do
        b+=("$(fps_of "$before/$dir/$demo" "$path" "$count" "${extra[@]}")")
        a+=("$(fps_of "$after/$dir/$demo" "$path" "$count" "${extra[@]}")")
      done
      if [ -z "${b[0]}" ] || [ -z "${a[0]}" ]; then
        printf '%-9s %-9s %-6s (no figure: path not available or demo not built)\n' "$demo" "$path" "$with_trace"
        continue
      fi
      printf '%-9s %-9s %-6s %12.0f (%6.0f) %12.0f (%6.0f)\n' "$demo" "$path" "$with_trace" \
        "$(printf '%s\n' "${b[@]}" | median)" "$(printf '%s\n' "${b[@]}" | best)" \
        "$(printf '%s\n' "${a[@]}" | median)" "$(printf '%s\n' "${a[@]}" | best)"
    done
  done
done
