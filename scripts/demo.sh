#!/usr/bin/env bash
# Installs what is missing, builds one demo and runs it at the PC's pace.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: scripts/demo.sh [DEMO] [OPTIONS...]

Installs the Debian packages the programs need (when missing), builds the one
program in build/ and runs it at 70 frames per second, the pace of the PCs the
demos were written for.

DEMO (default vespera4):
  vespera4, fireworks   every key launches a ball; Esc ends it
  vespera3, banner      "-Emberglow-" bouncing over a fire; any key ends it
  vespera2, drift       a fire drifting left; any key ends it

OPTIONS are passed on to the program (see its --help). --fps N sets another
pace; the program itself runs flat out when started directly:
  build/fireworks/vespera4
On exit the program prints the frames per second it achieved.

Examples:
  scripts/demo.sh vespera4
  scripts/demo.sh drift --host terminal
EOF
}

demo=vespera4
if [ $# -gt 0 ]; then
  case "$1" in
    -h|--help) usage; exit 0 ;;
    -*) ;;  # options only: the default demo
    *) demo=$1; shift ;;
  esac
fi
case "$demo" in
  vespera4|fireworks) program=vespera4 dir=fireworks ;;
  vespera3|banner) program=vespera3 dir=banner ;;
  vespera2|drift) program=vespera2 dir=drift ;;
  *) echo "demo.sh: unknown demo \"$demo\" (vespera4, vespera3, vespera2, or fireworks, banner, drift; try --help)" >&2
     exit 2 ;;
esac
# At the PC's pace unless the options name one.
pace=(--fps 70)
for arg in "$@"; do
  case "$arg" in --fps|--fps=*) pace=() ;; esac
done

cd "$(dirname "$0")/.."
scripts/install-deps.sh build
if [ ! -f build/CMakeCache.txt ]; then
  echo "demo.sh: configuring build/"
  # The tests are left out of a first build here: they need packages the
  # demos do not (scripts/test.sh turns them on).
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
fi
echo "demo.sh: building $program"
cmake --build build --target "$program" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
echo "demo.sh: build/$dir/$program ${pace[*]} $*"
exec "build/$dir/$program" "${pace[@]}" "$@"
