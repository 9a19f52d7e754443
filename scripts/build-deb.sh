#!/usr/bin/env bash
# Builds the Debian package: the package build (HG.ini in ~/.config/HangGuard/), installed
# under /usr, dependencies from dpkg-shlibdeps. Prints the package's file list.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$top/build-deb
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_PACKAGE_BUILD=ON \
  -DHG_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)"
(cd "$dir" && cpack -G DEB)
deb=$(ls -t "$dir"/hangguard_*.deb | head -n 1)
dpkg-deb -I "$deb"
dpkg-deb -c "$deb"
echo "package: $deb"
