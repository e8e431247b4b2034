#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Arguments go to CMake's
# configure step (CI passes -DWERROR=ON).
set -euo pipefail
cd "$(dirname "$0")"

./tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j2
