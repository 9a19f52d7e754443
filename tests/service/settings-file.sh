#!/usr/bin/env bash
# What the hangguardd binary does to the files beside its HG.ini, and what it says about an HG.ini
# it can't read. Run under private-run.sh (a /run/hangguard of its own).
#   settings-file.sh HANGGUARDD
set -u
bin="$1"
. "$(dirname "$0")/../support/test-script.sh"
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/hangguard-test/bus
# nobody runs the binary from here below: a folder every user can reach.
. "$(dirname "$0")/../support/any-user-tmp.sh"
work_dir settings "$(any_user_tmp)"
d=$work
chmod 755 "$d"
cp "$bin" "$d/hangguardd"

# The start's sweep: an admin's and a package manager's files stay, whatever their names look
# like; only the service's own temporary file, left two hours ago, goes.
mkdir "$d/conf"
printf '[HG_hide]\nCheckboxVal=0\n' >"$d/conf/HG.ini"
kept="HG.ini.backup HG.ini.rpmnew HG.ini.orig HG.ini.AbCdEf"
for f in $kept .HG.ini.hangguard-Ab12Cd; do
  printf 'mine\n' >"$d/conf/$f"
  touch -d '2 hours ago' "$d/conf/$f"
done
"$d/hangguardd" --config "$d/conf/HG.ini" save-baseline >"$d/out" 2>"$d/err"
expect "save-baseline exits 0" '[ $? -eq 0 ]'
for f in $kept; do
  expect "$f stays" '[ "$(cat "$d/conf/$f" 2>/dev/null)" = mine ]'
done
expect "the service's own old temporary file goes" '[ ! -e "$d/conf/.HG.ini.hangguard-Ab12Cd" ]'
expect "the baseline is written" 'grep -q "Video_card" "$d/conf/HG.ini"'

# An HG.ini the service may not read: the defaults, and one line saying why.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  mkdir "$d/locked"
  printf '[HG_hide]\nCheckboxVal=1\n' >"$d/locked/HG.ini"
  chmod 600 "$d/locked/HG.ini"
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$d/hangguardd" --config "$d/locked/HG.ini" status >"$d/out" 2>"$d/err"
  rc=$?
  expect "status with no watchdog exits 3 (got $rc)" '[ $rc -eq 3 ]'
  said="$(grep -c "locked//*HG.ini exists but can't be read: Permission denied" "$d/err")"
  expect "the unreadable HG.ini is said once, with the reason (said $said times)" '[ "$said" -eq 1 ]'
else
  echo "note: not root, or no setpriv: the unreadable file is left out"
fi
failed && { echo "--- stderr of the last run:"; cat "$d/err"; exit 1; }
echo "settings file checks passed"
