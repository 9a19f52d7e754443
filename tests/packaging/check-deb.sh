#!/usr/bin/env bash
# Builds the Debian package as scripts/build-deb.sh does and checks it: lintian finds no error
# and no warning; the binary carries Debian's hardening; the manual page, the changelog and the
# copyright file are where policy wants them; postinst reloads udev and survives a system
# without udevd.  check-deb.sh SOURCE_DIR PACKAGE_BUILD_DIR
set -euo pipefail
src=$1 dir=$2
for tool in lintian dpkg-deb dpkg-buildflags dpkg-parsechangelog readelf man; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed (bash scripts/install-deps.sh)"
        exit 77
    fi
done
fail() {
    echo "FAIL: $*"
    exit 1
}

bash "$src/scripts/build-deb.sh" --no-deps "$dir" >"$dir.log" 2>&1 || {
    tail -n 50 "$dir.log"
    fail "the package did not build"
}
deb=$(ls "$dir"/hangguard_*.deb)
work=$(mktemp -d "${TMPDIR:-/tmp}/hg-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"

# lintian as root says so on stderr; its findings are on stdout.
lintian --fail-on error,warning --display-level ">=warning" "$deb" >"$work/lintian" 2>/dev/null ||
    { cat "$work/lintian"; fail "lintian"; }
[ ! -s "$work/lintian" ] || { cat "$work/lintian"; fail "lintian has findings"; }
echo "ok: lintian is clean"

# Hardening: bind-now and PIE, RELRO, the stack protector.
# (Read whole first: grep -q ending a pipe early fails it under pipefail.)
elf=$work/root/usr/bin/hangguard
dynamic=$(readelf -d "$elf") headers=$(readelf -l "$elf") symbols=$(readelf -W --dyn-syms "$elf")
grep -q "BIND_NOW" <<<"$dynamic" || fail "not linked with -z now"
grep -q "PIE" <<<"$dynamic" || fail "not PIE"
grep -q "GNU_RELRO" <<<"$headers" || fail "no RELRO"
grep -q "__stack_chk_fail" <<<"$symbols" || fail "no stack protector"
echo "ok: hardened"

# Documents, compressed without a time stamp.
doc=$work/root/usr/share/doc/hangguard
[ -s "$doc/copyright" ] || fail "no copyright file"
for gz in "$doc/changelog.gz" "$work/root/usr/share/man/man1/hangguard.1.gz"; do
    gzip -t "$gz" || fail "$gz is not gzip"
done
version=$(dpkg-deb -f "$deb" Version)
gzip -dc "$doc/changelog.gz" >"$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] ||
    fail "the changelog's latest entry is not version $version"
gzip -dc "$work/root/usr/share/man/man1/hangguard.1.gz" >"$work/hangguard.1"
rendered=$(man -l "$work/hangguard.1" 2>/dev/null)
grep -q "HG.ini" <<<"$rendered" || fail "the manual page names no HG.ini"
sed 's/\\-/-/g' "$work/hangguard.1" >"$work/hangguard.1.txt"
for word in 70-hangguard.rules ping_group_range QT_LOGGING_RULES hangguard.session "EXIT STATUS"; do
    grep -q -- "$word" "$work/hangguard.1.txt" || fail "the manual page does not mention $word"
done
echo "ok: copyright, changelog $version, manual page"

# postinst, as dpkg runs it, against an udevadm that logs its arguments and answers with the
# given status; and with none on PATH (a chroot without udev).
post=$work/control/postinst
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
echo "ok: postinst"
echo PASS
