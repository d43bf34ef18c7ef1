#!/usr/bin/env bash
# Frames per second of each demo flat out, side by side on this machine: the
# native program headless (the fastest fire path this processor has, and the
# portable path), the node build (build-web/node/) and the page in Debian's
# chromium, headless (build-web/, served on 127.0.0.1). Runs of the four
# alternate, so that all see the same machine; prints the median of each and
# the page's and node's ratio to the native default.
#
# Usage: scripts/bench-web.sh [BUILD_DIR]   (native Release build, default build/)
#   RUNS=3 runs of each; FRAMES=60000 frames per native and node run;
#   PAGE_SECONDS=5 seconds per page run. Needs scripts/web.sh build first,
#   and tests/web/node_modules (scripts/install-deps.sh test).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-3}
frames=${FRAMES:-60000}
page_seconds=${PAGE_SECONDS:-5}
for n in "$runs" "$frames" "$page_seconds"; do
  case "$n" in ''|*[!0-9]*|0) echo "bench-web.sh: RUNS, FRAMES and PAGE_SECONDS must be positive whole numbers" >&2; exit 2 ;; esac
done
[ -x "$build/fireworks/vespera4" ] || { echo "bench-web.sh: no native build in \"$build\"" >&2; exit 2; }
[ -f build-web/vespera.wasm ] || { echo "bench-web.sh: no build-web/ (scripts/web.sh build)" >&2; exit 2; }
[ -d tests/web/node_modules/puppeteer-core ] || { echo "bench-web.sh: no tests/web/node_modules (scripts/install-deps.sh test)" >&2; exit 2; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
number() { awk 'NF == 1 && $1 + 0 > 0 { print $1 + 0 }'; }

tmp=$(mktemp -d)
server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$tmp"; }
trap cleanup EXIT
python3 -u -m http.server 0 --bind 127.0.0.1 --directory build-web >"$tmp/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$tmp/server.log" | head -1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "bench-web.sh: the server did not start" >&2; exit 1; }

fast=avx2
grep -qw avx2 /proc/cpuinfo || fast=portable
echo "processor: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs; node $(node --version); $(chromium --version 2>/dev/null | head -1)"
echo "runs: $runs; native and node: $frames frames a run; page: ${page_seconds} s a run, flat out"
echo
printf '%-9s %13s %13s %11s %11s %8s %8s\n' demo "native $fast" "native port." "node" "page" "node/nat" "page/nat"
for entry in vespera4:fireworks vespera3:banner vespera2:drift; do
  demo=${entry%%:*}
  program=$build/${entry#*:}/$demo
  native=() portable=() node_fps=() page=()
  for ((i = 0; i < runs; i++)); do
    native+=("$("$program" --host headless --frames "$frames" --fire "$fast" | number)")
    portable+=("$("$program" --host headless --frames "$frames" --fire portable | number)")
    node_fps+=("$(node "build-web/node/$demo.js" --host headless --frames "$frames" | number)")
    page+=("$(node tests/web/bench_page.cjs "http://127.0.0.1:$port" "$demo" "$page_seconds")")
  done
  a=$(printf '%s\n' "${native[@]}" | median)
  b=$(printf '%s\n' "${portable[@]}" | median)
  c=$(printf '%s\n' "${node_fps[@]}" | median)
  d=$(printf '%s\n' "${page[@]}" | median)
  printf '%-9s %13.0f %13.0f %11.0f %11.0f %7.2fx %7.2fx\n' "$demo" "$a" "$b" "$c" "$d" \
    "$(awk -v x="$c" -v y="$a" 'BEGIN { print x / y }')" "$(awk -v x="$d" -v y="$a" 'BEGIN { print x / y }')"
done
