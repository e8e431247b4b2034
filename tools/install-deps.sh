#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing (Debian 12),
# and fetches Nuked OPL3's source from Debian's adplug source package into build-deps/ once, for
# the OPL2-only build of it (platform/opl2_only.cmake); without it (offline, no deb-src) the build
# takes the library's Nuked. Does nothing (and needs no network) when everything is there already.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl2-dev libadplug-dev libpng-dev zlib1g-dev libxxhash-dev libflac-dev libsndfile1-dev libsamplerate0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  console-setup-linux python3 clang clang-format xvfb file sox ffmpeg
  help2man man-db
  emscripten chromium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# npm for the browser test's puppeteer-core; a node installed apart from Debian's brings its own.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
      sudo=(sudo)
    else
      echo "install-deps: need root (or sudo) to install: ${missing[*]}" >&2
      exit 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

deps=$root/build-deps
if [ ! -f "$deps/native.stamp" ]; then
  echo "install-deps: fetching Nuked OPL3's source from Debian's adplug source package into $deps"
  mkdir -p "$deps"
  if ! "$root/tools/fetch-adplug-source.sh" native "$deps" >"$deps/fetch.log" 2>&1; then
    echo "install-deps: could not fetch it (see $deps/fetch.log); the build takes the library's Nuked OPL3" >&2
  fi
fi
