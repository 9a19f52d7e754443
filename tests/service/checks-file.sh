#!/usr/bin/env bash
# The hangguardd binary and its checks' file: the README's example passes check-config; a refused
# file leaves the service running (feeding, had it a watchdog) with the reason as a critical line;
# and on the journal's stream each line carries its priority as journald reads it. Run under
# private-run.sh (a /run/hangguard of its own).
#   checks-file.sh HANGGUARDD FIXTURE
set -u
bin="$1"
fixture="$2"
. "$(dirname "$0")/../support/test-script.sh"
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/hangguard-test/bus
work_dir checks-file
d=$work
pid=""
at_exit '[ -n "$pid" ] && kill "$pid" 2>/dev/null'
chmod 755 "$d"
mkdir "$d/conf"
install -m 644 "$fixture" "$d/conf/checks.conf"

# The README installs its hashrate-ok before the file names it; check-config looks each program
# up. Here it is one of this mount namespace's own (private-run.sh), over /usr/local/bin.
if [ -n "${HG_PRIVATE_RUN:-}" ] && [ -x /usr/bin/systemctl ] && [ -d /usr/local/bin ] &&
   mount -t tmpfs -o mode=0755 hg-local-bin /usr/local/bin; then
  printf '#!/bin/sh\nexit 0\n' >/usr/local/bin/hashrate-ok
  chmod 755 /usr/local/bin/hashrate-ok
  "$bin" --checks "$d/conf/checks.conf" check-config >"$d/out" 2>"$d/err"
  expect "check-config takes the README's mining rig" '[ $? -eq 0 ]'
  expect "... and names its hashrate check" 'grep -q "command hashrate" "$d/out"'
  umount /usr/local/bin
else
  echo "note: no mount namespace of the test's own or no systemctl: the README's example is left out"
fi

# check-config --probe: each check looked at once and its result printed, nothing acted on
# (the action here is a reset, and no repair runs); the status says whether all are healthy.
touch "$d/fresh.log"
cat >"$d/conf/probe.conf" <<INI
[file fresh]
path = $d/fresh.log
[file gone]
path = $d/gone.log
[command]
run = /bin/false
[memory]
min-available = 1M
[action]
repair = /bin/touch $d/repaired
do = reset
INI
chmod 644 "$d/conf/probe.conf"
"$bin" --checks "$d/conf/probe.conf" check-config --probe >"$d/out" 2>"$d/err"
rc=$?
expect "--probe with a failing check exits 1 (got $rc)" '[ $rc -eq 1 ]'
expect "--probe prints the healthy file" 'grep -q "^  ok    file fresh: .*fresh.log modified [0-9]*s ago$" "$d/out"'
expect "--probe prints the missing file and why" 'grep -q "^  FAILS file gone: .*gone.log: No such file or directory$" "$d/out"'
expect "--probe prints the program's status" 'grep -q "^  FAILS command: exit status 1$" "$d/out"'
expect "--probe prints the memory" 'grep -q "^  ok    memory: [0-9.]* MiB available$" "$d/out"'
expect "--probe says where it probed" 'grep -q "^probed once .*nothing acted on:$" "$d/out"'
expect "--probe runs no repair" '[ ! -e "$d/repaired" ]'
"$bin" --probe status >/dev/null 2>&1
expect "--probe goes with check-config only" '[ $? -eq 2 ]'

# Waits (up to 30 s) for a line in a file.
wait_for() {
  for _ in $(seq 300); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

printf '[command hashrate]\ninterval = 1m\n' >"$d/conf/bad.conf"
chmod 644 "$d/conf/bad.conf"
: >"$d/journal"
# The journal's stream as systemd names it: device and inode of the service's stderr.
stream="$(stat -c '%d:%i' "$d/journal")"
JOURNAL_STREAM="$stream" "$bin" --config "$d/conf/HG.ini" --checks "$d/conf/bad.conf" \
  2>>"$d/journal" >/dev/null &
pid=$!
expect "the refused file is said" 'wait_for "$d/journal" "health checks refused"'
expect "the service still runs after a refused file" 'kill -0 "$pid"'
expect "the refusal is a critical line (<2>)" \
  'grep -q "^<2>hangguard.session critical: health checks refused: .*bad.conf.*needs run" "$d/journal"'
expect "info lines are <6>" 'grep -q "^<6>hangguard\.[a-z]* info: " "$d/journal"'
expect "no line without its priority" '! grep -qv "^<[0-7]>" "$d/journal"'
kill -TERM "$pid"
wait "$pid"
rc=$?
pid=""
expect "a stop ends it with 0 (got $rc)" '[ $rc -eq 0 ]'

# A JOURNAL_STREAM inherited from elsewhere (stderr is another file): the console's lines.
: >"$d/console"
JOURNAL_STREAM="$stream" "$bin" --config "$d/conf/HG.ini" --checks "$d/conf/bad.conf" \
  2>>"$d/console" >/dev/null &
pid=$!
expect "the refusal is said at the console too" 'wait_for "$d/console" "health checks refused"'
expect "console lines start with the time" \
  'grep -q "^20[0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9:.]* hangguard.session critical: health checks refused" "$d/console"'
kill -TERM "$pid"
wait "$pid"
pid=""
failed && { echo "--- probe:"; cat "$d/out" "$d/err"; echo "--- journal:"; cat "$d/journal"; echo "--- console:"; cat "$d/console"; exit 1; }
echo "checks file checks passed"
