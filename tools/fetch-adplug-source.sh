#!/usr/bin/env bash
# Fetches the files that a build compiles of Debian's adplug (and libbinio) source packages, with
# apt-get and a sources list of its own (the system's apt configuration stays as it is):
#
#   tools/fetch-adplug-source.sh native DIR   Nuked OPL3 alone, into DIR/adplug/src: the native
#                                             build compiles it for the OPL2 half of the chip
#                                             (platform/opl2_only.cmake)
#   tools/fetch-adplug-source.sh web DIR      the OPL emulators, the S3M player and libbinio's
#                                             streams, into DIR/adplug and DIR/libbinio
#                                             (web/web.cmake; tools/build-web.sh runs this)
#
# Only the members named below are taken out of the upstream tarballs, so no other part of AdPlug
# (its other players and loaders) is ever written to disk. Debian's patches for these two packages
# touch only the autotools files, none of these. DIR/KIND.stamp marks a finished fetch, after
# which a run does nothing; a failed one (no network, no deb-src for this release) ends with
# status 1 and leaves no stamp.
set -euo pipefail

usage() { echo "usage: $0 native|web DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
kind=$1
case $kind in native | web) ;; *) usage ;; esac
# Absolute: apt-get runs in a folder below it.
mkdir -p "$2"
deps=$(cd "$2" && pwd)

# Nuked OPL3, which both builds compile.
nuked_members=(src/nukedopl.h src/nukedopl.c)
# What the web build compiles besides: the other OPL emulators, the S3M player with its base
# class, its file provider and the headers these include (the player list's declarations, not
# the players), and libbinio's stream classes.
web_adplug_members=(
  "${nuked_members[@]}"
  src/opl.h src/silentopl.h src/emuopl.h src/emuopl.cpp src/fmopl.h src/fmopl.c
  src/kemuopl.h src/adlibemu.h src/adlibemu.c src/wemuopl.h src/woodyopl.h src/woodyopl.cpp
  src/s3m.h src/s3m.cpp src/player.h src/player.cpp src/fprovide.h src/fprovide.cpp
  src/database.h src/adplug.h src/players.h
)
libbinio_members=(
  src/binio.h.in src/binio.cpp src/binstr.h src/binstr.cpp src/binfile.h src/binfile.cpp
)

[ -f "$deps/$kind.stamp" ] && exit 0

for tool in apt-get tar; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "fetch-adplug-source: $tool is missing" >&2
    exit 1
  fi
done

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

packages=(adplug)
[ "$kind" = web ] && packages+=(libbinio)

apt=$deps/apt
rm -rf "$deps/src"
mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$deps/src"
# Source entries only, for the release this machine runs.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $suite main" \
  > "$apt/sources.list"
opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
      -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1
      -o APT::Sandbox::User=root -o Acquire::Retries=1 -o Acquire::http::Timeout=30 -qq)
apt-get "${opts[@]}" update
# apt-get checks the files against the signed index; they are not unpacked.
(cd "$deps/src" && apt-get "${opts[@]}" source --download-only "${packages[@]}")
# A tree from before only these members were taken holds whole packages.
rm -rf "$deps/adplug" "$deps/libbinio"
if [ "$kind" = web ]; then
  extract "$(ls "$deps"/src/adplug_*.orig.tar.*)" "$deps/adplug" "${web_adplug_members[@]}"
  extract "$(ls "$deps"/src/libbinio_*.orig.tar.*)" "$deps/libbinio" "${libbinio_members[@]}"
else
  extract "$(ls "$deps"/src/adplug_*.orig.tar.*)" "$deps/adplug" "${nuked_members[@]}"
fi
touch "$deps/$kind.stamp"
