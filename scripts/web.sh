#!/usr/bin/env bash
# Builds the three programs for node and the page with emscripten into
# build-web/, then serves the page on this machine only.
#
#   scripts/web.sh          build, then serve http://127.0.0.1:PORT/ (PORT=8000)
#   scripts/web.sh build    only build
#
# build-web/ holds static files only: index.html, our page.js and the
# emscripten JS and wasm of the page (vespera.js, vespera.wasm); node/ the
# programs, run as `node build-web/node/vespera4.js ARGS`. The CMake tree of
# the build is build-emscripten/.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-serve}
case "$mode" in
  build|serve) ;;
  *) echo "web.sh: expected \"build\" or nothing, got \"$mode\"" >&2; exit 2 ;;
esac
port=${PORT:-8000}
case "$port" in ''|*[!0-9]*) echo "web.sh: PORT must be a port number, got \"$port\"" >&2; exit 2 ;; esac

scripts/install-deps.sh web
# emscripten's tools are node scripts that need Debian's acorn; a node that is
# not Debian's own finds it only through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

out=$PWD/build-web
# (emcmake says the command it runs on stderr; only the command's own errors show.)
emcmake cmake -S . -B build-emscripten -DCMAKE_BUILD_TYPE=Release -DVESPERA_WEB_OUTPUT="$out" \
  > /dev/null 2> >(grep -v '^configure: ' >&2)
cmake --build build-emscripten -j"${JOBS:-6}"

[ "$mode" = build ] && exit 0
echo "Serving the page at http://127.0.0.1:$port/ (Ctrl+C to stop)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$out"
