#!/usr/bin/env bash
# check_dev_kit.sh kit|subdir BUILD_DIR SOURCE_DIR REFERENCE_EXE PROBE_EXE MODULE [CMAKE_ARG...]:
# builds the example program examples/hello_vga away from the source and build trees as a user
# builds it, against the installed kit (kit: cmake --install --component dev, find_package) or
# against the source tree (subdir: add_subdirectory), runs it headless and compares its picture
# with the one of REFERENCE_EXE, the in-tree build of the same source. With the kit it also
# builds tests/packaging/own_program_probe, which plays MODULE with the module player, and
# compares its sound with PROBE_EXE's, the in-tree build's. CMAKE_ARGs go to the programs'
# configuration (the compiler, the sanitizers' link flags).
set -euo pipefail
way=$1
build=$(cd "$2" && pwd)
source=$(cd "$3" && pwd)
reference=$4
probe_reference=$5
module=$(cd "$(dirname "$6")" && pwd)/$(basename "$6")
shift 6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

faults=0
fault() { echo "check_dev_kit: $*"; faults=$((faults + 1)); }

case $way in
kit)
  prefix=$work/prefix
  cmake --install "$build" --component dev --prefix "$prefix" >/dev/null
  # The public headers and nothing else of the machine or the host; no programs.
  headers=$(cd "$prefix/include/dospc" && ls | tr '\n' ' ')
  want="amd_player.h host_files.h launcher.h pc.h planar_vga.h program_info.h "
  [ "$headers" = "$want" ] || fault "include/dospc holds '$headers', not '$want'"
  [ ! -e "$prefix/bin" ] || fault "the dev component installs programs: $(ls "$prefix/bin" | tr '\n' ' ')"
  configure=(-DCMAKE_PREFIX_PATH="$prefix")
  ;;
subdir)
  configure=(-DDOSPC_SOURCE_DIR="$source")
  ;;
*)
  echo "check_dev_kit: no way '$way'" >&2
  exit 2
  ;;
esac

# own_build SOURCE NAME CMAKE_ARG...: NAME configured and built in $work/NAME-build from a copy.
own_build() {
  local from=$1 name=$2
  shift 2
  cp -r "$from" "$work/$name"
  if ! cmake -S "$work/$name" -B "$work/$name-build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" \
    >"$work/$name-configure.log" 2>&1; then
    cat "$work/$name-configure.log"
    echo "check_dev_kit: $name does not configure ($way)"
    exit 1
  fi
  if ! cmake --build "$work/$name-build" -j2 >"$work/$name-build.log" 2>&1; then
    tail -n 30 "$work/$name-build.log"
    echo "check_dev_kit: $name does not build ($way)"
    exit 1
  fi
}
own_build "$source/examples/hello_vga" hello_vga "${configure[@]}" "$@"
program=$work/hello_vga-build/hello_vga

if [ "$way" = subdir ]; then
  # A part of the user's project brings the libraries only: none of our programs.
  programs=$(ninja -C "$work/hello_vga-build" -t targets all | sed -n 's/^\(noter\|advert\|amdplay\|vga_script\|planar_demo\): phony$/\1/p')
  [ -z "$programs" ] || fault "the user's build holds the tree's programs: $programs"
fi

# The launcher's options come with it.
help=$("$program" --help)
grep -q -- '--headless' <<<"$help" || fault "hello_vga --help names no --headless"
[ "$("$program" --version)" = "hello_vga 0.1" ] || fault "hello_vga --version says '$("$program" --version)'"

mkdir "$work/own" "$work/ref"
for run in own:"$program" ref:"$reference"; do
  status=0
  (cd "$work/${run%%:*}" && "${run#*:}" --headless --until 3000 --shot 2000 >/dev/null) || status=$?
  [ "$status" -eq 124 ] || fault "${run%%:*}: hello_vga ended with status $status, not 124 (--until)"
done
png=$work/own/shot-2000.png
if [ ! -s "$png" ]; then
  fault "hello_vga wrote no picture"
else
  [ "$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ')" = " 0 0 1 104 0 0 0 240" ] || fault "the picture is not 360 x 240"
  cmp -s "$png" "$work/ref/shot-2000.png" || fault "the picture differs from the in-tree build's"
fi

if [ "$way" = kit ]; then
  # The module player and the machine's sound through the kit.
  own_build "$source/tests/packaging/own_program_probe" probe "${configure[@]}" "$@"
  for run in own:"$work/probe-build/own_program_probe" ref:"$probe_reference"; do
    status=0
    (cd "$work/${run%%:*}" && "${run#*:}" --headless --until 2000 --wav tune.wav --module "$module") || status=$?
    [ "$status" -eq 124 ] || fault "${run%%:*}: own_program_probe ended with status $status, not 124 (--until)"
  done
  [ "$(tail -c +45 "$work/own/tune.wav" 2>/dev/null | tr -d '\0' | wc -c)" -gt 0 ] ||
    fault "own_program_probe played nothing"
  cmp -s "$work/own/tune.wav" "$work/ref/tune.wav" || fault "the module's sound differs from the in-tree build's"
fi

[ "$faults" -eq 0 ]
