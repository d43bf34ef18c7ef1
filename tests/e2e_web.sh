#!/usr/bin/env bash
# The page in Debian's chromium, headless, driven by puppeteer-core
# (tests/web/e2e_web.cjs): golden traces from the page, the screen, typed
# keys, the report, pacing and bad input. The page (build-web/, made by
# scripts/web.sh build) is served by python3 on 127.0.0.1 for the test.
# Usage: e2e_web.sh BUILD_DIR. Exit 77 only when chromium is not installed.
# With E2E_WEB_SHOTS=DIR the screenshots are kept in DIR.
set -u
: "${1:?usage: e2e_web.sh BUILD_DIR}"
root=$(cd "$(dirname "$0")/.." && pwd)
web=$root/build-web
[ -x /usr/bin/chromium ] || { echo "skipped: /usr/bin/chromium is not installed (Debian: apt-get install chromium)"; exit 77; }
[ -f "$web/index.html" ] && [ -f "$web/vespera.wasm" ] || { echo "FAIL: no page in $web (scripts/web.sh build)"; exit 1; }
if [ ! -d "$root/tests/web/node_modules/puppeteer-core" ]; then
  (cd "$root/tests/web" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null) ||
    { echo "FAIL: npm ci in tests/web did not install puppeteer-core"; exit 1; }
fi

tmp=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  [ -n "${E2E_WEB_SHOTS:-}" ] && mkdir -p "$E2E_WEB_SHOTS" && cp "$tmp"/*.png "$E2E_WEB_SHOTS"/ 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# A port of the server's own choosing (0), read back from what it says.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$web" >"$tmp/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$tmp/server.log" | head -1)
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { echo "FAIL: the server did not start: $(cat "$tmp/server.log")"; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "FAIL: the server gave no port"; exit 1; }
echo "page served at http://127.0.0.1:$port/"

timeout 240 node "$root/tests/web/e2e_web.cjs" "http://127.0.0.1:$port" "$tmp" "$web/node" "$root/tests/data"
