#!/usr/bin/env bash
# Makes (once) the clean Debian 12 tree that the container test copies for each run, and prints
# its folder. The tree is only ever read after it is made: each run boots a copy, so one run's
# packages never reach the next. Downloaded packages are kept beside it (archives/), so a run
# fetches each dependency once.
#   bookworm-tree.sh [CACHE_DIR]   (default $HG_BOOKWORM_CACHE or /var/cache/hangguard-bookworm)
set -euo pipefail
cache=${1:-${HG_BOOKWORM_CACHE:-/var/cache/hangguard-bookworm}}
mirror=${HG_DEBIAN_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$cache/archives/partial"
exec 9>"$cache/lock"
flock 9
# The stamp names the way the tree is made: a tree of an older way is made anew.
if [ ! -f "$cache/tree.made-2" ] || [ ! -d "$cache/tree" ]; then
    rm -rf "$cache/tree.new" "$cache"/tree.made-*
    # minbase and systemd as init: the least a machine that boots has. No dbus: the service
    # package recommends it, and the install shows what that brings.
    debootstrap --variant=minbase --include=systemd-sysv \
        --cache-dir="$cache/archives" bookworm "$cache/tree.new" "$mirror" >&2
    cat >"$cache/tree.new/etc/apt/sources.list" <<LIST
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
LIST
    # Up to date with the point release and its security fixes, as a machine set up today is.
    # (nspawn wants a tmpfs for its propagation folder: /run may be on disk here.)
    unshare -m --propagation private sh -c \
        'mkdir -p /run/systemd/nspawn && mount -t tmpfs tmpfs /run/systemd/nspawn && exec "$@"' sh \
        systemd-nspawn -q -D "$cache/tree.new" --register=no --keep-unit --pipe \
        "--bind=$cache/archives:/var/cache/apt/archives" \
        sh -c 'apt-get -q update && DEBIAN_FRONTEND=noninteractive apt-get -q -y dist-upgrade' >&2
    echo hangguard-test >"$cache/tree.new/etc/hostname"
    # No machine id of its own: each boot makes one, as a first boot does.
    rm -f "$cache/tree.new/etc/machine-id"
    : >"$cache/tree.new/etc/machine-id"
    rm -rf "$cache/tree.new/var/cache/apt/archives"/*.deb
    rm -rf "$cache/tree"
    mv "$cache/tree.new" "$cache/tree"
    touch "$cache/tree.made-2"
fi
echo "$cache/tree"
