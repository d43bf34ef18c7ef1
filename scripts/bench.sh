#!/usr/bin/env bash
# Frames per second of each demo on the headless host: the fastest fire path
# this processor has beside the plain two-table loop (VESPERA_FIRE=plain), in
# the same session, runs of the two alternating so that both see the same
# machine. Prints the median of each and their ratio, then (unless
# --no-micro) the fire-step benchmark.
#
# Usage: scripts/bench.sh [--no-micro] [BUILD_DIR]
#   RUNS=5          runs of each demo and path
#   FRAMES=60000    frames per run of the fast path
#   PLAIN_FRAMES=6000  frames per run of the plain loop
# Both frame counts make runs of a second or more, long against the clock's
# step of 1/100 s that the programs' own figure is measured with.
set -euo pipefail
cd "$(dirname "$0")/.."

micro=1
if [ "${1:-}" = --no-micro ]; then micro=0; shift; fi
build=${1:-build}
runs=${RUNS:-5}
frames=${FRAMES:-60000}
plain_frames=${PLAIN_FRAMES:-6000}
for n in "$runs" "$frames" "$plain_frames"; do
  case "$n" in ''|*[!0-9]*|0) echo "bench.sh: RUNS, FRAMES and PLAIN_FRAMES must be positive whole numbers" >&2; exit 2 ;; esac
done
if [ ! -d "$build" ]; then
  echo "bench.sh: no build folder \"$build\" (cmake -S . -B $build -DCMAKE_BUILD_TYPE=Release && cmake --build $build)" >&2
  exit 2
fi

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run: the number the program prints, or nothing if it printed none.
fps_of() {
  local program=$1 path=$2 count=$3
  VESPERA_FIRE=$path "$program" --host headless --frames "$count" | awk 'NF == 1 && $1 + 0 > 0 { print $1 + 0 }'
}

echo "processor: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs"
echo "runs: $runs, frames per run: $frames (plain loop: $plain_frames)"
echo

fast_path=avx2
grep -qw avx2 /proc/cpuinfo || fast_path=portable

printf '%-9s %14s %14s %14s %8s %8s\n' demo "plain fps" "portable fps" "$fast_path fps" ratio "(port.)"
for entry in vespera4:fireworks vespera3:banner vespera2:drift; do
  demo=${entry%%:*}
  program=$build/${entry#*:}/$demo
  if [ ! -x "$program" ]; then
    printf '%-9s not built\n' "$demo"
    continue
  fi
  plain=() portable=() fast=()
  for ((i = 0; i < runs; i++)); do
    plain+=("$(fps_of "$program" plain "$plain_frames")")
    portable+=("$(fps_of "$program" portable "$frames")")
    [ "$fast_path" = portable ] || fast+=("$(fps_of "$program" "$fast_path" "$frames")")
  done
  [ "$fast_path" = portable ] && fast=("${portable[@]}")
  if [ -z "${plain[0]}" ] || [ -z "${fast[0]}" ]; then
    printf '%-9s no frames (the demo is not complete in this build)\n' "$demo"
    continue
  fi
  p=$(printf '%s\n' "${plain[@]}" | median)
  q=$(printf '%s\n' "${portable[@]}" | median)
  f=$(printf '%s\n' "${fast[@]}" | median)
  printf '%-9s %14.1f %14.1f %14.1f %7.1fx %7.1fx\n' "$demo" "$p" "$q" "$f" \
    "$(awk -v a="$f" -v b="$p" 'BEGIN { print a / b }')" "$(awk -v a="$q" -v b="$p" 'BEGIN { print a / b }')"
done

if [ "$micro" = 1 ]; then
  echo
  if [ -x "$build/bench/vespera_bench" ]; then
    "$build/bench/vespera_bench" --benchmark_filter='^fire/'
  else
    echo "(no $build/bench/vespera_bench: install Google Benchmark, libbenchmark-dev, and rebuild)"
  fi
fi
