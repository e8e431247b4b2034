#!/usr/bin/env bash
# check_install.sh BUILD_DIR: installs the build into an empty prefix and uses it from there
# as a user would, away from the source and the build trees: every program runs and has its
# manual page, each desktop entry starts an installed program and finds its icons, noter
# draws and records a video, and the example module plays.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
cd "$work"

faults=0
fault() { echo "check_install: $*"; faults=$((faults + 1)); }

for program in noter advert amdplay vga_script planar_demo; do
  [ -x "$prefix/bin/$program" ] || { fault "bin/$program is not installed"; continue; }
  "$prefix/bin/$program" --version >/dev/null || fault "$program --version failed"
  ls "$prefix"/share/man/man[16]/"$program".[16].gz >/dev/null 2>&1 || fault "no manual page for $program"
done

for entry in "$prefix"/share/applications/*.desktop; do
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
  icon=$(sed -n 's/^Icon=//p' "$entry")
  [ -x "$prefix/bin/$exec_name" ] || fault "$(basename "$entry"): Exec=$exec_name is not installed"
  for size in 48 64 128; do
    png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
    if [ ! -f "$png" ]; then
      fault "$(basename "$entry"): no ${size}x${size} icon $icon"
    elif [ "$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ')" != " 0 0 0 $size 0 0 0 $size" ]; then
      fault "$png is not $size x $size"
    fi
  done
done
[ "$(ls "$prefix"/share/applications/*.desktop | wc -l)" -eq 2 ] || fault "not two desktop entries"

for doc in README.md copyright changelog.gz LICENSE; do
  [ -s "$prefix/share/doc/noter-advert/$doc" ] || fault "share/doc/noter-advert/$doc is missing"
done

# The installed tree alone: noter draws, the example module plays.
status=0
"$prefix/bin/noter" --headless --until 300 --shot 200 >/dev/null || status=$?
[ "$status" -eq 124 ] || fault "the installed noter ended with status $status"
[ -s shot-200.png ] || fault "the installed noter wrote no picture"

status=0
"$prefix/bin/amdplay" --headless --until 500 --wav tune.wav \
  "$prefix/share/noter-advert/examples/advert_tune.amd" || status=$?
[ "$status" -eq 124 ] || fault "amdplay on the example module ended with status $status"
[ "$(stat -c %s tune.wav 2>/dev/null || echo 0)" -gt 44 ] || fault "amdplay wrote no sound"

# A recording loads the installed video module (not the build tree's).
status=0
LD_DEBUG=files "$prefix/bin/noter" --headless --until 300 --video v.mkv >/dev/null 2>ld.log || status=$?
[ "$status" -eq 124 ] || fault "the installed noter recording a video ended with status $status"
[ -s v.mkv ] || fault "the installed noter wrote no video"
grep -q "file=$prefix/lib[^ ]*/noter-advert/noter-advert-video.so .*dynamically loaded" ld.log ||
  fault "the installed noter did not load the installed video module"
for program in "$prefix"/bin/*; do
  readelf -d "$program" | grep -q 'NEEDED.*libav' && fault "$(basename "$program") links FFmpeg itself"
  readelf -d "$program" | grep -q 'NEEDED.*libSDL2' && fault "$(basename "$program") links SDL2 itself"
done
# SDL2 only for a window or the sound: a headless run does not load it.
grep -q 'libSDL2' ld.log && fault "the installed noter loaded SDL2 for a headless run"

# The kit for programs of one's own is a component of its own (cmake --install --component dev).
for kit in include lib/dospc lib/cmake; do
  [ ! -e "$prefix/$kit" ] || fault "a plain install holds the dev kit's $kit"
done

[ "$faults" -eq 0 ]
