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

for tool in emcmake emcc tar apt-get; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "build-web: $tool is missing; run tools/install-deps.sh" >&2
    exit 1
  fi
done

# What the build compiles of each source package (web/web.cmake), and nothing else: the OPL
# emulators, the S3M player with its base class, its file provider and the headers these include
# (the player list's declarations, not the players), and
# libbinio's stream classes. Only these members are taken out of the upstream tarballs, so no
# other part of AdPlug (its other players and loaders) is ever written to disk. Debian's patches
# for these two packages touch only the autotools files, none of these.
adplug_members=(
  src/opl.h src/silentopl.h src/emuopl.h src/emuopl.cpp src/fmopl.h src/fmopl.c
  src/kemuopl.h src/adlibemu.h src/adlibemu.c src/wemuopl.h src/woodyopl.h src/woodyopl.cpp
  src/nukedopl.h src/nukedopl.c
  src/s3m.h src/s3m.cpp src/player.h src/player.cpp src/fprovide.h src/fprovide.cpp
  src/database.h src/adplug.h src/players.h
)
libbinio_members=(
  src/binio.h.in src/binio.cpp src/binstr.h src/binstr.cpp src/binfile.h src/binfile.cpp
)

# Extracts the named members of a source package's upstream tarball into DIR (without the
# tarball's top directory).
extract() {
  local tarball=$1 dir=$2
  shift 2
  local top
  top=$(tar -tf "$tarball" | sed -n "1s,/.*,,p")
  mkdir -p "$dir"
  tar -xf "$tarball" -C "$dir" --strip-components=1 "${@/#/$top/}"
}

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
  # apt-get checks the files against the signed index; they are not unpacked.
  (cd "$deps/src" && apt-get "${opts[@]}" source --download-only adplug libbinio)
  # A build tree from before this script took only these members holds whole packages.
  rm -rf "$deps/adplug" "$deps/libbinio"
  extract "$(ls "$deps"/src/adplug_*.orig.tar.*)" "$deps/adplug" "${adplug_members[@]}"
  extract "$(ls "$deps"/src/libbinio_*.orig.tar.*)" "$deps/libbinio" "${libbinio_members[@]}"
  touch "$deps/members.stamp"
}

if [ ! -f "$deps/members.stamp" ]; then
  echo "build-web: fetching the adplug and libbinio source packages into $deps"
  fetch_sources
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
