#!/usr/bin/env bash
# Installs the Debian packages that are missing for one use, and nothing else:
#   scripts/install-deps.sh [build]   compiler, CMake and the programs' libraries
#   scripts/install-deps.sh test      the same, GoogleTest, Google Benchmark, clang
#                                     and the tools of the end-to-end tests, the
#                                     web build's and chromium for the page's test
#   scripts/install-deps.sh web       what scripts/web.sh needs: emscripten (with
#                                     the acorn its tools need) and python3
# Packages come with their dependencies only, not apt's recommended extras:
# nothing here needs them. As root it runs apt-get itself, otherwise through
# sudo; with neither it says what to run as root and fails.
set -euo pipefail
use=${1:-build}
want=(g++ make cmake pkg-config libsdl2-dev libpng-dev zlib1g-dev libgif-dev)
web=(emscripten node-acorn python3)
case "$use" in
  build) ;;
  web) want=(make cmake "${web[@]}") ;;
  test) want+=(libgtest-dev libbenchmark-dev xvfb xdotool x11-apps imagemagick tmux valgrind
               clang libclang-rt-14-dev x11-utils man-db desktop-file-utils
               xterm xfonts-base kitty libgl1-mesa-dri fonts-dejavu-core "${web[@]}" chromium) ;;
  *) echo "install-deps.sh: unknown use \"$use\" (build, test or web)" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# npm for the page test's driver, unless the node in use brings its own.
[ "$use" = test ] && ! command -v npm >/dev/null && missing+=(npm)

install_missing() {
  if ! command -v apt-get >/dev/null; then
    echo "install-deps.sh: missing packages: ${missing[*]}; apt-get is not here to install them" >&2
    exit 1
  fi
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      {
        echo "install-deps.sh: these Debian packages are missing: ${missing[*]}"
        echo "Installing them needs root, and sudo is not installed. As root (su -), run:"
        echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}"
        echo "then run this command again."
      } >&2
      exit 1
    fi
    as_root=(sudo)
  fi

  echo "install-deps.sh: installing ${#missing[@]} missing Debian packages (and what they depend on): ${missing[*]}"
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}
[ ${#missing[@]} -eq 0 ] || install_missing

# The page test drives chromium with puppeteer-core from npm, installed as
# locked in tests/web/ (no browser is downloaded).
if [ "$use" = test ] && [ ! -d "$(dirname "$0")/../tests/web/node_modules/puppeteer-core" ]; then
  echo "install-deps.sh: installing puppeteer-core into tests/web/ (npm ci)"
  (cd "$(dirname "$0")/../tests/web" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund >/dev/null)
fi
