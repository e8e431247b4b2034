#!/usr/bin/env bash
# Builds the web page: noter, advert and the module player compiled with Debian's emscripten into
# plain static files in build-web/site/ (serve them with tools/serve-web.sh, or any web server).
#
#   tools/build-web.sh [BUILD_DIR]        (default build-web)
#
# AdPlug's OPL emulators and its S3M player (with libbinio, which they read through) come from
# Debian's source packages, fetched by apt-get into BUILD_DIR/deps with a sources list of our own
# (tools/fetch-adplug-source.sh, which names the files taken); the system's apt configuration is
# left as it is.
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

for tool in emcmake emcc; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-web: $tool is missing; run tools/install-deps.sh" >&2
    exit 1
  fi
done

if [ ! -f "$deps/web.stamp" ]; then
  echo "build-web: fetching the adplug and libbinio source packages into $deps"
  tools/fetch-adplug-source.sh web "$deps"
fi

emcmake cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DADPLUG_SOURCE_DIR="$deps/adplug" -DLIBBINIO_SOURCE_DIR="$deps/libbinio" >/dev/null
cmake --build "$build" -j"$jobs"
# Precompressed copies beside the files, for a server that sends them to a browser that takes
# gzip (tools/serve-web.sh does).
for f in "$build"/site/*.{html,js,css,wasm,amd,webmanifest,svg}; do
  if [ "$f" -nt "$f.gz" ]; then gzip -9 -n -k -f "$f"; fi
done
echo "build-web: the page is in $build/site (tools/serve-web.sh serves it)"
