#!/usr/bin/env bash
# Builds the Debian package: the package build (HG.ini in ~/.config/HangGuard/), installed
# under /usr, compiled with Debian's hardening flags, dependencies from dpkg-shlibdeps. Prints
# the package's file list.
#   build-deb.sh [--no-deps] [BUILD_DIR]   (default build-deb/; --no-deps: install nothing)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
deps=1
if [ "${1:-}" = "--no-deps" ]; then
  deps=0
  shift
fi
dir=${1:-$top/build-deb}
if [ "$deps" = 1 ]; then
  bash "$top/scripts/install-deps.sh"
fi
# Bind-now, fortify, stack protector, PIE, RELRO, format checks: what Debian builds with. The
# flags map the current folder out of the debug paths: take them in the source folder, so that
# they are the same wherever this is run from, and a second run rebuilds nothing.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cd "$top"
cppflags=$(dpkg-buildflags --get CPPFLAGS)
cxxflags=$(dpkg-buildflags --get CXXFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_PACKAGE_BUILD=ON \
  -DHG_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
  "-DCMAKE_CXX_FLAGS=$cppflags $cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)"
rm -f "$dir"/hangguard_*.deb
(cd "$dir" && cpack -G DEB)
deb=$(ls -t "$dir"/hangguard_*.deb | head -n 1)
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
echo "package: $deb"
