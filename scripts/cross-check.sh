#!/usr/bin/env bash
# Exactness beyond x86-64: cross-builds the core and the three programs for
# aarch64 (static, Debian's g++-aarch64-linux-gnu), where long double is IEEE
# quad, and runs each program's golden trace under qemu-aarch64: every frame
# must be the one the x86-64 build gives. Then the same with the software
# extended reals (-DVESPERA_SOFT_EXTENDED=ON).
#   scripts/cross-check.sh          both builds, in build-aarch64/ and build-aarch64-soft/
# Installs what is missing with apt-get: the cross compiler, qemu-user, and
# the arm64 libpng, zlib and giflib (adding the arm64 architecture to dpkg).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
want=(g++-aarch64-linux-gnu qemu-user cmake make libpng-dev:arm64 zlib1g-dev:arm64 libgif-dev:arm64)
missing=()
for p in "${want[@]}"; do installed "$p" || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx arm64 || $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# qemu-user runs a static binary directly; under binfmt_misc it would run
# without the prefix too, but not every machine has that set up.
run_arm() { qemu-aarch64 "$@"; }

arm_lib=/usr/lib/aarch64-linux-gnu
status=0
check_build() {
  local dir=$1
  shift
  # No window host (SDL is not needed to run headless), static libraries only.
  rm -f "$dir/CMakeCache.txt"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
    -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++ -DCMAKE_EXE_LINKER_FLAGS=-static \
    -DPNG_LIBRARY=$arm_lib/libpng.a -DZLIB_LIBRARY=$arm_lib/libz.a -DGIF_LIBRARY=$arm_lib/libgif.a \
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DBUILD_TESTING=OFF \
    "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target vespera2 vespera3 vespera4
  echo "$dir: $(run_arm "$dir/fireworks/vespera4" --version | tail -1)"
  local demo program keys
  for demo in vespera4 vespera3 vespera2; do
    case $demo in
      vespera4) program=fireworks/vespera4; keys=(--keys "$(tr -d '\n' < tests/data/vespera4.keys)") ;;
      vespera3) program=banner/vespera3; keys=() ;;
      vespera2) program=drift/vespera2; keys=() ;;
    esac
    local trace="$dir/$demo.trace"
    rm -f "$trace"
    run_arm "$dir/$program" --host headless --frames 2000 --trace "$trace" "${keys[@]}" >/dev/null
    if cmp -s "$trace" "tests/data/$demo.trace"; then
      echo "  $demo: 2000 frames identical to the golden trace"
    else
      status=1
      echo "  $demo: DIFFERS from tests/data/$demo.trace, first at:" >&2
      diff <(head -c 2000000 "$trace") "tests/data/$demo.trace" | head -3 >&2 || true
    fi
  done
}

check_build build-aarch64
check_build build-aarch64-soft -DVESPERA_SOFT_EXTENDED=ON
exit $status
