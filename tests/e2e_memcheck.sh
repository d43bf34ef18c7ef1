#!/usr/bin/env bash
# Each demo runs a short headless session under valgrind's memcheck with a key
# script: no invalid access, no uninitialised read, no leak.
# Usage: e2e_memcheck.sh BUILD_DIR   (skipped in the sanitizer build)
set -euo pipefail
build=$1
command -v valgrind >/dev/null || { echo "valgrind not installed"; exit 77; }
grep -q 'VESPERA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && { echo "sanitizer build"; exit 77; }
for prog in fireworks/vespera4 banner/vespera3 drift/vespera2; do
  valgrind --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect -q \
    "$build/$prog" --host headless --frames 60 --keys '2:a,3:up,3:b,9:scan:141,20:c' >/dev/null
  echo "$prog: clean"
done
