#!/usr/bin/env bash
# Frames per second of each demo in a window on a virtual X display (Xvfb,
# drawn by Mesa's software GL) beside the same demo headless, runs of the two
# alternating so that both see the same machine. Prints the median of each
# and their ratio: how much the window holds the frame loop back. With more
# than one build folder (before and after a change) their runs alternate too.
#
# Usage: scripts/bench-window.sh [BUILD_DIR...]   (default: build)
#   RUNS=5          runs of each demo and host
#   FRAMES=20000    frames per run
#   SCALE=2         the window's --scale
set -euo pipefail
cd "$(dirname "$0")/.."

builds=("${@:-build}")
runs=${RUNS:-5}
frames=${FRAMES:-20000}
scale=${SCALE:-2}
for n in "$runs" "$frames" "$scale"; do
  case "$n" in ''|*[!0-9]*|0) echo "bench-window.sh: RUNS, FRAMES and SCALE must be positive whole numbers" >&2; exit 2 ;; esac
done
command -v Xvfb >/dev/null || { echo "bench-window.sh: Xvfb is not installed" >&2; exit 2; }
for build in "${builds[@]}"; do
  [ -d "$build" ] || { echo "bench-window.sh: no build folder \"$build\"" >&2; exit 2; }
done

tmp=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "bench-window.sh: Xvfb gave no display number" >&2; exit 1; }
export DISPLAY=:$(head -1 "$tmp/display")
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fps_of() {
  local program=$1
  shift
  "$program" --frames "$frames" "$@" | awk 'NF == 1 && $1 + 0 > 0 { print $1 + 0 }'
}

echo "processor: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs; Xvfb 1280x1024x24 on $DISPLAY"
echo "runs: $runs, frames per run: $frames, window --scale $scale"
echo
printf '%-9s %-24s %12s %12s %7s\n' demo build "headless fps" "window fps" ratio
for entry in vespera4:fireworks vespera3:banner vespera2:drift; do
  demo=${entry%%:*}
  declare -A headless=() window=()
  for ((i = 0; i < runs; i++)); do
    for build in "${builds[@]}"; do
      program=$build/${entry#*:}/$demo
      [ -x "$program" ] || continue
      window[$build]+=" $(fps_of "$program" --host window --scale "$scale")"
      headless[$build]+=" $(fps_of "$program" --host headless)"
    done
  done
  for build in "${builds[@]}"; do
    [ -n "${window[$build]:-}" ] || { printf '%-9s %-24s not built\n' "$demo" "$build"; continue; }
    h=$(printf '%s\n' ${headless[$build]} | median)
    w=$(printf '%s\n' ${window[$build]} | median)
    printf '%-9s %-24s %12.0f %12.0f %6.2fx\n' "$demo" "$build" "$h" "$w" "$(awk -v a="$w" -v b="$h" 'BEGIN { print a / b }')"
  done
  unset headless window
done
