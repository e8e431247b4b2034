#!/usr/bin/env bash
# Builds the web page: noter, advert and the module player compiled with Debian's emscripten into
# plain static files in build-web/site/ (serve them with tools/serve-web.sh, or any web server).
#
#   tools/build-web.sh [BUILD_DIR]        (default build-web)
#
# AdPlug's OPL emulators and its S3M player (with libbinio, which they read through) come from
# Debian's source packages, fetched by apt-get into BUILD_DIR/deps with a sources list of our own;
# the system's apt configuration is left as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-web}
case $build in /*) ;; *) build=$root/$build ;; esac
deps=$build/deps
jobs=${WEB_JOBS:-$(nproc)}
[ "$jobs" -gt 6 ] && jobs=6

# Debian's emscripten runs its JavaScript tools with the node on PATH; they need Debian's modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

for tool in emcmake emcc dpkg-source apt-get; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-web: $tool is missing; run tools/install-deps.sh" >&2
    exit 1
  fi
done

fetch_sources() {
  local apt=$deps/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
  # Source entries only, for the release this machine runs.
  local suite
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
    > "$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
              -o APT::Sandbox::User=root -qq)
  apt-get "${opts[@]}" update
  (cd "$deps/src" && apt-get "${opts[@]}" source --download-only adplug libbinio)
  rm -rf "$deps/adplug" "$deps/libbinio"
  (cd "$deps/src" && dpkg-source --no-check -x adplug_*.dsc "$deps/adplug" >/dev/null &&
     dpkg-source --no-check -x libbinio_*.dsc "$deps/libbinio" >/dev/null)
  touch "$deps/sources.stamp"
}

if [ ! -f "$deps/sources.stamp" ]; then
  echo "build-web: fetching the adplug and libbinio source packages into $deps"
  fetch_sources
fi

emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DADPLUG_SOURCE_DIR="$deps/adplug" -DLIBBINIO_SOURCE_DIR="$deps/libbinio" >/dev/null
cmake --build "$build" -j"$jobs"
echo "build-web: the page is in $build/site (tools/serve-web.sh serves it)"
