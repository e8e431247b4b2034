#!/usr/bin/env bash
# Builds the Debian package noter-advert_VERSION_ARCH.deb into build-deb/: a Release build for
# the prefix /usr with Debian's hardening flags (dpkg-buildflags), the programs stripped, the
# Depends found by dpkg-shlibdeps. lintian checks it (installed when missing, as root). The
# programs find their video module only where the package puts it, never in build-deb/.
#   tools/build-deb.sh            then   sudo apt install ./build-deb/noter-advert_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

./tools/install-deps.sh
build=build-deb
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_BENCHMARKS=OFF \
  -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
  -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DVIDEO_MODULE_IN_BUILD_TREE=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target noter advert amdplay vga_script planar_demo video_module \
  packaging_files
rm -f "$build"/noter-advert_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/noter-advert_*.deb)
echo "build-deb: $deb"
if ! command -v lintian >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lintian >/dev/null
fi
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error,warning "$deb"
else
  echo "build-deb: lintian is not installed (apt-get install lintian): the package is not checked"
fi
