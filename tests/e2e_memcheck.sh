#!/usr/bin/env bash
# Each demo runs a short headless session under valgrind's memcheck with a key
# script: no invalid access, no uninitialised read, no leak.
# Usage: e2e_memcheck.sh BUILD_DIR   (skipped in the sanitizer build)
set -euo pipefail
build=$1
command -v valgrind >/dev/null || { echo "valgrind not installed"; exit 77; }
grep -q 'VESPERA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && { echo "sanitizer build"; exit 77; }
# vespera4 launches on every key; the other two end on the first one.
run() {
  valgrind --error-exitcode=9 --leak-check=full --errors-for-leak-kinds=definite,indirect -q \
    "$build/$1" --host headless --frames 60 "${@:2}" >/dev/null
  echo "$1: clean"
}
run fireworks/vespera4 --keys '2:a,3:up,3:b,9:scan:141,20:c,40:d'
run banner/vespera3
run drift/vespera2
