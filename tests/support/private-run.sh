#!/usr/bin/env bash
# Runs a command with a /run/hangguard of its own: an empty tmpfs in a mount namespace of the
# command's, so that neither a hangguardd running on this machine nor another test's ever meets
# the command's programs at the feeder lock. Only the mount point itself is made on the machine
# when missing, empty, as the service would make it. Where no mount namespace can be had (not
# root), the command runs as it is, with a note.
#   private-run.sh COMMAND [ARG...]
set -u
if [ "$(id -u)" -eq 0 ] && unshare -m --propagation private true 2>/dev/null &&
   { [ -d /run/hangguard ] || mkdir -m 755 -p /run/hangguard 2>/dev/null; }; then
  export HG_PRIVATE_RUN=1
  exec unshare -m --propagation private sh -c \
    'mount -t tmpfs -o mode=0755 hangguard-test /run/hangguard && exec "$0" "$@"' "$@"
fi
echo "note: no /run/hangguard of the test's own here (needs root and a mount namespace)" >&2
exec "$@"
