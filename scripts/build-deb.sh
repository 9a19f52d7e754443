#!/usr/bin/env bash
# Builds the Debian packages with dpkg-buildpackage from a copy of the source tree (debian/ is
# the packaging), so that nothing is written into the tree or beside it. The .debs land in
# BUILD_DIR; a second run on the same source rebuilds nothing. Prints each package's control
# fields and file list.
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
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# One build at a time in a folder: tests running side by side share it.
exec 9>"$dir/.lock"
flock 9
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
src=$dir/hangguard-$version

# The files of the tree as it is now (committed or not), without build folders.
rm -rf "$src.new"
mkdir -p "$src.new"
bash "$top/scripts/copy-tree.sh" "$top" "$src.new"
sum=$(cd "$src.new" && find . -type f -print0 | sort -z | xargs -0 sha256sum | sha256sum | cut -d' ' -f1)
if [ -f "$dir/source.sha256" ] && [ "$(cat "$dir/source.sha256")" = "$sum" ] &&
  ls "$dir"/hangguardd_"$version"_*.deb >/dev/null 2>&1; then
  rm -rf "$src.new"
  echo "build-deb: the packages of this source are built already"
else
  rm -rf "$src" "$dir"/*.deb "$dir"/*.ddeb "$dir"/*.buildinfo "$dir"/*.changes "$dir/source.sha256"
  mv "$src.new" "$src"
  # The packages' own paths and times: dpkg-buildpackage takes SOURCE_DATE_EPOCH from the
  # changelog and maps the build folder out of the debug information.
  (cd "$src" && dpkg-buildpackage -us -uc -b -j"${HG_DEB_JOBS:-$(nproc 2>/dev/null || echo 2)}")
  rm -rf "$src"
  echo "$sum" >"$dir/source.sha256"
fi
for deb in "$dir"/*_"$version"_*.deb; do
  echo "== $deb"
  dpkg-deb -I "$deb"
  dpkg-deb -c "$deb"
done
