#!/usr/bin/env bash
# Installs what is missing, builds, and runs a demo: scripts/demo.sh [vespera4|vespera3|vespera2] [options]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
demo=${1:-vespera4}
shift || true
case "$demo" in
  vespera4) exec build/fireworks/vespera4 "$@" ;;
  vespera3) exec build/banner/vespera3 "$@" ;;
  vespera2) exec build/drift/vespera2 "$@" ;;
  *) echo "demo.sh: unknown demo \"$demo\" (vespera4, vespera3 or vespera2)" >&2; exit 2 ;;
esac
