#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs them side by side for
# a bounded time.
#
#   scripts/fuzz.sh                  every target, 60 seconds each
#   scripts/fuzz.sh all 600          every target, 10 minutes each
#   scripts/fuzz.sh key_script 300   one target
#   scripts/fuzz.sh number,data_list 300   some targets
#   scripts/fuzz.sh --list           the target names
#
# The seeds in fuzz/corpus/<target>/ are read; what the fuzzer adds goes to
# build-fuzz/corpus/<target>/, so the repository's seeds stay small. An input
# that crashes or gives a wrong result is saved under
# build-fuzz/artifacts/<target>/ and the script ends with status 1; replay it
# with build-fuzz/fuzz_<target> FILE, and keep it as a test case.
# Logs: build-fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=()
for f in fuzz/fuzz_*.cpp; do
  n=${f#fuzz/fuzz_}
  targets+=("${n%.cpp}")
done
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
which=${1:-all}
seconds=${2:-60}
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: seconds must be a whole number, got \"$seconds\"" >&2; exit 2 ;; esac
if [ "$which" != all ]; then
  IFS=, read -ra targets <<<"$which"
  for t in "${targets[@]}"; do
    [ -f "fuzz/fuzz_$t.cpp" ] || { echo "fuzz.sh: no target \"$t\" (try --list)" >&2; exit 2; }
  done
fi

CXX=${CXX_FUZZ:-clang++}
command -v "$CXX" >/dev/null || { echo "fuzz.sh: $CXX not found (Debian: apt-get install clang libclang-rt-14-dev)" >&2; exit 2; }
cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null

mkdir -p build-fuzz/logs
pids=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/artifacts/$t"
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1
        -artifact_prefix="build-fuzz/artifacts/$t/")
  [ -f "fuzz/$t.dict" ] && args+=(-dict="fuzz/$t.dict")
  "build-fuzz/fuzz_$t" "${args[@]}" "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"build-fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
  echo "fuzz_$t: running for ${seconds}s (pid $!, log build-fuzz/logs/$t.log)"
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/logs/$t.log" | grep -o '[0-9]*$' || echo '?')
  found=$(find "build-fuzz/artifacts/$t" -type f | wc -l)
  echo "fuzz_$t: $result, $runs runs, $found saved input(s)"
done
exit $status
