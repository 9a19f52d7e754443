#!/usr/bin/env bash
# The desktop files are valid, and `cmake --install` puts every file where the desktop and udev
# look for it.  check-install.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
. "$(dirname "$0")/../support/test-script.sh"
for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    skip "$tool is not installed (bash scripts/install-deps.sh)"
  fi
done
desktop-file-validate "$src/packaging/hangguard.desktop"
# The metainfo as it is installed, its release filled in from the changelog.
appstreamcli validate --no-net --explain "$build/packaging/io.github.hangguard.HangGuard.metainfo.xml"

work_dir install
root=$work
DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null
expected=(
  usr/bin/hangguard
  usr/share/applications/hangguard.desktop
  usr/share/metainfo/io.github.hangguard.HangGuard.metainfo.xml
  usr/share/icons/hicolor/scalable/apps/hangguard.svg
  usr/lib/udev/rules.d/70-hangguard.rules
  usr/share/man/man1/hangguard.1.gz
)
for f in "${expected[@]}"; do
  [ -s "$root/$f" ] || fail "$f is not installed"
done
[ -x "$root/usr/bin/hangguard" ] || fail "usr/bin/hangguard is not executable"
# The entry's Exec and Icon name what is installed.
grep -qx 'Exec=hangguard' "$root/usr/share/applications/hangguard.desktop"
grep -qx 'Icon=hangguard' "$root/usr/share/applications/hangguard.desktop"
# The development tool stays out of the installed program.
! find "$root" -name 'hangguard-sim*' | grep -q . || fail "hangguard-sim is installed"
echo "installed files:"
(cd "$root" && find . -type f | sort)
