#!/usr/bin/env bash
# Installs what is missing, builds, and runs noter: in a window when there is a display, else
# headless with a short capture (pictures and sound in out/). Extra arguments go to noter.
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target noter -j"$(nproc)"

noter=build/noter/noter
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$noter" "$@"
fi

echo "run.sh: no display; running noter headless for 20 s of emulated time"
mkdir -p out
status=0
"$noter" --headless --until 20000 --shot 5000,15000 --shot-dir out --wav out/noter.wav "$@" || status=$?
# 124: switched off at --until, as intended.
if [ "$status" -ne 0 ] && [ "$status" -ne 124 ]; then
  echo "run.sh: noter ended with status $status" >&2
  exit "$status"
fi
echo "run.sh: pictures in out/shot-5000.png and out/shot-15000.png, sound in out/noter.wav"
