#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   scripts/test.sh            the normal (Release) build with g++, in build/
#   scripts/test.sh sanitize   the same suite built with clang++ under
#                              AddressSanitizer and UndefinedBehaviorSanitizer,
#                              in build-sanitize/
#   scripts/test.sh clang      the Release build with clang++, in build-clang/
#   scripts/test.sh soft       the three programs with the software extended
#                              reals (-DVESPERA_SOFT_EXTENDED=ON), in build-soft/,
#                              and only the tests of real arithmetic: the golden
#                              traces, tables, rounding, data list, the type itself
# Under CI (CI=true) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
dir=build
# BUILD_TESTING on: scripts/demo.sh may have made build/ without the tests.
flags=(-DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON)
case "${1:-}" in
  sanitize)
    dir=build-sanitize
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESPERA_SANITIZE=ON -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=ON)
    # SDL and the X libraries keep a few allocations for the life of the
    # process; leaks are looked for by the headless tests and valgrind instead.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ;;
  clang)
    dir=build-clang
    flags+=(-DCMAKE_CXX_COMPILER=clang++)
    ;;
  soft)
    dir=build-soft
    flags+=(-DVESPERA_SOFT_EXTENDED=ON)
    targets=(vespera2 vespera3 vespera4 test_golden_traces test_real test_tables_palette test_machine)
    only='GoldenTrace|SoftExtended|Real\.|RandomBelow|Tables|Palette\.|Rounding|TimerSeconds|DataList'
    ;;
  "") ;;
  *) echo "usage: scripts/test.sh [sanitize|clang|soft]" >&2; exit 2 ;;
esac
[ "${CI:-}" = true ] && flags+=(-DVESPERA_WERROR=ON)
cmake -S . -B "$dir" "${flags[@]}" >/dev/null
if [ -n "${targets:-}" ]; then
  cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"
  for demo in drift/vespera2 banner/vespera3 fireworks/vespera4; do
    "$dir/$demo" --version | grep -q 'reals: software' || { echo "$demo: not built with the software reals" >&2; exit 1; }
  done
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" -R "$only"
  exit
fi
cmake --build "$dir" -j"$(nproc)"
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
