#!/usr/bin/env bash
# check_deb.sh BUILD_DIR: the .deb that CPack makes of the build names in Depends the package of
# every shared library that an installed program or the video module links (and SDL2's, which
# they load), carries the version that --version
# prints, and holds the manual pages, desktop entries, copyright file and changelog.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >cpack.log 2>&1) ||
  { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/*.deb)

faults=0
fault() { echo "check_deb: $*"; faults=$((faults + 1)); }

version=$("$build/noter/noter" --version | cut -d' ' -f2)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fault "Version $(dpkg-deb -f "$deb" Version) is not noter's $version"
for field in Maintainer Description Section; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fault "no $field"
done

depends=" $(dpkg-deb -f "$deb" Depends | sed 's/([^)]*)//g; s/[,|]/ /g') "
mkdir "$work/tree"
dpkg-deb -x "$deb" "$work/tree"
module=$(find "$work/tree" -name noter-advert-video.so)
[ -n "$module" ] || fault "the package holds no video module"
for program in "$work"/tree/*/bin/* "$work"/tree/*/*/bin/* $module; do
  [ -f "$program" ] || continue
  for soname in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldconfig -p | awk -v s="$soname" '$1 == s && !found { print $NF; found = 1 }')
    owner=$(dpkg -S "$(realpath "$path")" 2>/dev/null || dpkg -S "$path" 2>/dev/null || true)
    owner=${owner%%:*}
    [ -n "$owner" ] || { fault "$(basename "$program"): no package holds $soname"; continue; }
    [[ "$depends" == *" $owner "* ]] || fault "$(basename "$program") links $soname of $owner, not in Depends"
  done
done

# SDL2 is loaded when a run opens a window or the sound, not linked: its package must be in
# Depends all the same.
sdl_owner=$(dpkg -S "$(realpath "$(ldconfig -p | awk '$1 == "libSDL2-2.0.so.0" { print $NF; exit }')")" 2>/dev/null || true)
sdl_owner=${sdl_owner%%:*}
[ -n "$sdl_owner" ] && [[ "$depends" == *" $sdl_owner "* ]] || fault "SDL2's package ${sdl_owner:-?} is not in Depends"

contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for want in man/man6/noter.6.gz man/man6/advert.6.gz man/man1/amdplay.1.gz \
            applications/noter.desktop applications/advert.desktop \
            doc/noter-advert/copyright doc/noter-advert/changelog.gz; do
  grep -q "/share/$want\$" <<<"$contents" || fault "the package holds no share/$want"
done

# Nor the kit for programs of one's own (the dev component).
grep -E '/include/|/dospc/|/cmake/' <<<"$contents" && fault "the package holds the dev kit"

[ "$faults" -eq 0 ]
