#!/usr/bin/env bash
# Builds the Debian packages as scripts/build-deb.sh does (dpkg-buildpackage) and checks them:
# the three packages and the debug symbols are there; lintian at pedantic level finds no error,
# warning or pedantic tag; the service's package pulls in no Qt Gui or Widgets; the maintainer
# scripts stop the service on removal, restart it after an upgrade and clean up on purge, and
# never enable it; HG.ini is no conffile; the binaries carry Debian's hardening; both programs,
# the manual pages and the metainfo say the package's version; the documents are where policy
# wants them; the udev postinst survives a system without udevd; a second build of the same
# source, from another folder and with other file times, gives the same bytes.
#   check-deb.sh SOURCE_DIR PACKAGE_BUILD_DIR
set -euo pipefail
src=$1 dir=$2
. "$(dirname "$0")/../support/test-script.sh"
for tool in lintian dpkg-deb dpkg-buildpackage dpkg-parsechangelog dh readelf man; do
    if ! command -v "$tool" >/dev/null; then
        skip "$tool is not installed (bash scripts/install-deps.sh)"
    fi
done
bash "$src/scripts/build-deb.sh" --no-deps "$dir" >"$dir.log" 2>&1 || {
    tail -n 50 "$dir.log"
    fail "the packages did not build"
}
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
date=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Date)
arch=$(dpkg --print-architecture)
work_dir deb
debs=(hangguardd_${version}_$arch.deb hangguard_${version}_$arch.deb
    hangguardd-dbgsym_${version}_$arch.deb
    hangguard-dbgsym_${version}_$arch.deb)
for deb in "${debs[@]}"; do
    [ -s "$dir/$deb" ] || fail "no $deb"
    name=${deb%%_*}
    dpkg-deb -x "$dir/$deb" "$work/$name"
    dpkg-deb -e "$dir/$deb" "$work/$name.control"
done
echo "ok: packages ${debs[*]}"

# lintian as root says so on stderr; its findings are on stdout. Informational tags are shown.
changes=$dir/hangguard_${version}_$arch.changes
lintian --pedantic --display-info --fail-on error,warning,pedantic "$changes" >"$work/lintian" 2>/dev/null ||
    { cat "$work/lintian"; fail "lintian"; }
if grep -v -e '^I: ' -e '^N: ' "$work/lintian" | grep -q .; then
    cat "$work/lintian"
    fail "lintian has findings"
fi
echo "ok: lintian --pedantic is clean; informational:"
sed 's/^/    /' "$work/lintian"

# What each package pulls in.
field() { dpkg-deb -f "$dir/$1" "$2"; }
service=hangguardd_${version}_$arch.deb desktop=hangguard_${version}_$arch.deb
# GLib (libglib2.0-0, the checks' word rules) is no desktop library: Qt Core links it too.
if grep -Eo 'libqt6(gui|widgets|svg|opengl)[^ ,]*|qt6-qpa-plugins|libgl(1|x|vnd)[^ ,]*|libegl[^ ,]*' <<<"$(field $service Depends)"; then
    fail "the service's package depends on a desktop library: $(field $service Depends)"
fi
for needed in libqt6core6 libqt6dbus6 libhidapi-hidraw0 libudev1 libsystemd0; do
    grep -qF "$needed" <<<"$(field $service Depends)" || fail "hangguardd does not depend on $needed"
done
grep -qw dbus <<<"$(field $service Recommends)" || fail "hangguardd does not recommend dbus"
grep -qw prometheus-node-exporter <<<"$(field $service Suggests)" ||
    fail "hangguardd does not suggest prometheus-node-exporter"
for needed in libqt6widgets6 libqt6gui6 libqt6svg6; do
    grep -qF "$needed" <<<"$(field $desktop Depends)" || fail "hangguard does not depend on $needed"
done
if grep -Eo 'qt6-qpa-plugins|qt6-translations-l10n' <<<"$(field $desktop Depends)"; then
    fail "hangguard depends on what it doesn't need: $(field $desktop Depends)"
fi
grep -qw qt6-translations-l10n <<<"$(field $desktop Recommends)" ||
    fail "hangguard does not recommend qt6-translations-l10n"
echo "ok: hangguardd depends on Qt Core and DBus, hidapi, libudev, libsystemd; recommends dbus"

# Where each file went.
for f in hangguardd/usr/sbin/hangguardd hangguardd/lib/systemd/system/hangguardd.service \
    hangguardd/usr/share/hangguard/prometheus/hangguard-rules.yml \
    hangguardd/usr/share/man/man8/hangguardd.8.gz hangguardd/etc/hangguard/HG.ini.example \
    hangguard/usr/bin/hangguard hangguard/usr/share/applications/hangguard.desktop \
    hangguard/usr/share/metainfo/io.github.hangguard.HangGuard.metainfo.xml \
    hangguard/usr/share/icons/hicolor/scalable/apps/hangguard.svg \
    hangguard/usr/share/man/man1/hangguard.1.gz \
    hangguard/lib/udev/rules.d/70-hangguard.rules \
    hangguardd/usr/share/hangguard/systemd/checks-net.conf \
    hangguard/etc/sysctl.d/60-hangguard-ping.conf; do
    [ -s "$work/$f" ] || fail "$f is not in its package"
done
# The session user's access to the node comes with the desktop program alone: a rig with the
# service only leaves the node to root, so a console login can't clear its list or feed it.
if find "$work/hangguardd" -path '*udev*' -type f | grep -q .; then
    fail "hangguardd ships a udev rule: $(find "$work/hangguardd" -path '*udev*' -type f)"
fi
grep -q 'TAG+="uaccess"' "$work/hangguard/lib/udev/rules.d/70-hangguard.rules" ||
    fail "the desktop's rule gives no uaccess"
for name in hangguardd hangguard; do
    [ "$(dpkg-deb -f "$dir/${name}_${version}_$arch.deb" Conflicts)" = hangguard-common ] ||
        fail "$name does not conflict with hangguard-common (whose rule gave every rig uaccess)"
done
for page in "$src"/packaging/*.[1-8]; do
    name=$(basename "$page")
    found=$(cd "$work" && ls hangguard*/usr/share/man/man"${name##*.}"/"$name".gz 2>/dev/null || true)
    [ -n "$found" ] || fail "the manual page $name is in no package"
done
[ "$(cat "$work/hangguardd.control/conffiles")" = /etc/hangguard/HG.ini.example ] ||
    fail "conffiles of hangguardd: $(cat "$work/hangguardd.control/conffiles")"
[ "$(cat "$work/hangguard.control/conffiles")" = /etc/sysctl.d/60-hangguard-ping.conf ] ||
    fail "conffiles of hangguard: $(cat "$work/hangguard.control/conffiles")"
grep -qx "net.ipv4.ping_group_range = 0 2147483647" \
    "$work/hangguard/etc/sysctl.d/60-hangguard-ping.conf" || fail "the ping range is not opened"
grep -q "sysctl -q -p /etc/sysctl.d/60-hangguard-ping.conf" "$work/hangguard.control/postinst" ||
    fail "hangguard's postinst does not apply the ping range"
grep -qx "CapabilityBoundingSet=CAP_NET_RAW" \
    "$work/hangguardd/usr/share/hangguard/systemd/checks-net.conf" ||
    fail "the checks' network drop-in gives no CAP_NET_RAW"
echo "ok: files in their packages; the one conffile is the example, not HG.ini; the desktop's is the ping range"

# Maintainer scripts: never enabled, stopped on removal, restarted after an upgrade, purged.
scripts=$work/hangguardd.control
grep -q "deb-systemd-helper --quiet was-enabled 'hangguardd.service'" "$scripts/postinst" ||
    fail "postinst does not keep the enable state as it was"
if grep -q "deb-systemd-helper enable 'hangguardd.service'" "$scripts/postinst" &&
    ! grep -q "was-enabled" "$scripts/postinst"; then
    fail "postinst enables the service"
fi
grep -q "_dh_action=restart" "$scripts/postinst" &&
    grep -q "deb-systemd-invoke \$_dh_action 'hangguardd.service'" "$scripts/postinst" ||
    fail "postinst does not restart the running service after an upgrade"
grep -q "deb-systemd-invoke stop 'hangguardd.service'" "$scripts/prerm" ||
    fail "prerm does not stop the service"
grep -q "deb-systemd-helper purge 'hangguardd.service'" "$scripts/postrm" ||
    fail "postrm does not purge the unit's links"
grep -q "rm -f /etc/hangguard/HG.ini" "$scripts/postrm" || fail "postrm leaves HG.ini on purge"
echo "ok: maintainer scripts (the container test runs them under systemd)"

# Hardening: bind-now and PIE, RELRO, the stack protector.
# (Read whole first: grep -q ending a pipe early fails it under pipefail.)
for elf in "$work/hangguard/usr/bin/hangguard" "$work/hangguardd/usr/sbin/hangguardd"; do
    dynamic=$(readelf -d "$elf") headers=$(readelf -l "$elf") symbols=$(readelf -W --dyn-syms "$elf")
    grep -q "BIND_NOW" <<<"$dynamic" || fail "$elf: not linked with -z now"
    grep -q "PIE" <<<"$dynamic" || fail "$elf: not PIE"
    grep -q "GNU_RELRO" <<<"$headers" || fail "$elf: no RELRO"
    grep -q "__stack_chk_fail" <<<"$symbols" || fail "$elf: no stack protector"
    [ -z "$(readelf -S "$elf" | grep -F .debug_info)" ] || fail "$elf: not stripped"
done
build_id=$(readelf -n "$work/hangguardd/usr/sbin/hangguardd" | sed -n 's/.*Build ID: //p')
[ -s "$work/hangguardd-dbgsym/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" ] ||
    fail "hangguardd-dbgsym has no symbols for build id $build_id"
echo "ok: hardened, stripped, symbols in -dbgsym"

# One version: the package's, in both programs, the pages and the metainfo.
[ "$(field $service Version)" = "$version" ] || fail "package version $(field $service Version)"
[ "$("$work/hangguardd/usr/sbin/hangguardd" --version)" = "hangguardd $version" ] ||
    fail "hangguardd --version says $("$work/hangguardd/usr/sbin/hangguardd" --version)"
[ "$(QT_QPA_PLATFORM=offscreen "$work/hangguard/usr/bin/hangguard" --version)" = "hangguard $version" ] ||
    fail "hangguard --version says $(QT_QPA_PLATFORM=offscreen "$work/hangguard/usr/bin/hangguard" --version)"
# The entry's own day (Sun, 01 Dec 2024 12:00:00 +0000), whatever its time zone.
read -r _ d m y _ <<<"$date"
month=$(LC_ALL=C date -u -d "$d $m $y" '+%B %Y') day=$(LC_ALL=C date -u -d "$d $m $y" +%F)
for gz in "$work"/hangguard*/usr/share/man/man*/*.gz; do
    gzip -t "$gz" || fail "$gz is not gzip"
    gzip -dc "$gz" >"$work/page"
    th=$(grep -m 1 "^\.TH" "$work/page" || true)
    grep -qF "\"$month\" \"HangGuard $version\"" <<<"$th" || fail "$(basename "$gz"): $th"
done
grep -qF "<release version=\"$version\" date=\"$day\"/>" \
    "$work/hangguard/usr/share/metainfo/io.github.hangguard.HangGuard.metainfo.xml" ||
    fail "the metainfo's release is not $version of $day"
echo "ok: version $version in both programs, the pages ($month) and the metainfo ($day)"

# Documents, compressed without a time stamp.
for name in hangguardd hangguard; do
    doc=$work/$name/usr/share/doc/$name
    [ -s "$doc/copyright" ] || fail "$name: no copyright file"
    gzip -dc "$doc/changelog.gz" >"$work/changelog" || fail "$name: no changelog.gz"
    [ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
        fail "$name: the changelog's latest entry is not version $version"
done
gzip -dc "$work/hangguard/usr/share/man/man1/hangguard.1.gz" >"$work/hangguard.1"
rendered=$(man -l "$work/hangguard.1" 2>/dev/null)
grep -q "HG.ini" <<<"$rendered" || fail "the manual page names no HG.ini"
sed 's/\\-/-/g' "$work/hangguard.1" >"$work/hangguard.1.txt"
for word in 70-hangguard.rules ping_group_range QT_LOGGING_RULES hangguard.session "EXIT STATUS"; do
    grep -q -- "$word" "$work/hangguard.1.txt" || fail "the manual page does not mention $word"
done
echo "ok: copyright, changelog $version, manual pages"

# postinst of the udev rule, as dpkg runs it, against an udevadm that logs its arguments and
# answers with the given status; and with none on PATH (a chroot without udev).
post=$work/hangguard.control/postinst
[ -x "$post" ] || fail "postinst is missing or not executable"
mkdir "$work/bin"
for sh in sh dash; do ln -sf "$(command -v $sh)" "$work/bin/$sh" 2>/dev/null || true; done
for status in 0 1; do
    printf '#!/bin/sh\necho "$*" >>"%s"\n[ "$1" = control ] && echo "no udevd" >&2\nexit %s\n' \
        "$work/udevadm.log" "$status" >"$work/bin/udevadm"
    chmod +x "$work/bin/udevadm"
    : >"$work/udevadm.log"
    PATH=$work/bin "$post" configure || fail "postinst failed with udevadm exiting $status"
    expected=$'control --reload\ntrigger --subsystem-match=hidraw --action=change'
    [ "$(cat "$work/udevadm.log")" = "$expected" ] ||
        { cat "$work/udevadm.log"; fail "postinst ran udevadm otherwise (status $status)"; }
done
: >"$work/udevadm.log"
PATH=$work/bin "$post" abort-upgrade 1 || fail "postinst abort-upgrade failed"
[ ! -s "$work/udevadm.log" ] || fail "postinst reloaded udev on abort-upgrade"
rm "$work/bin/udevadm"
PATH=$work/bin "$post" configure || fail "postinst failed without udevadm"
echo "ok: postinst of the udev rule"

# Reproducible: the same source from another folder, every file touched now, built again.
again=$dir-again
copy=$work/copy/hangguard
mkdir -p "$copy"
bash "$src/scripts/copy-tree.sh" "$src" "$copy"
find "$copy" -exec touch {} +
bash "$copy/scripts/build-deb.sh" --no-deps "$again" >"$again.log" 2>&1 ||
    { tail -n 40 "$again.log"; fail "the second build failed"; }
for deb in "${debs[@]}"; do
    cmp -s "$dir/$deb" "$again/$deb" || fail "$deb differs between two builds of the same source"
done
echo "ok: reproducible: a second build gives the same bytes"
echo PASS
