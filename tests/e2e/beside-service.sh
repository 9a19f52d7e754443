#!/usr/bin/env bash
# An end-to-end test while a hangguardd runs on the machine: it must not meet that service's
# feeder lock. The machine's /run/hangguard is here a tmpfs of this test's own (started under
# private-run.sh), so the real one is never touched; a real hangguardd holds the lock in it
# while the command, a test as CTest starts it, runs.
#   beside-service.sh HANGGUARDD COMMAND [ARG...]
set -u
service=$1
shift
. "$(dirname "$0")/../support/test-script.sh"
[ "${HG_PRIVATE_RUN:-}" = 1 ] || skip "no /run/hangguard of the test's own to start a service in (needs root)"
work_dir beside
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-system-bus "$service" --config "$work/HG.ini" \
  2>"$work/service.log" &
pid=$!
at_exit 'kill -TERM $pid 2>/dev/null; wait $pid 2>/dev/null'
for _ in $(seq 400); do
  grep -q " started; " "$work/service.log" 2>/dev/null && break
  kill -0 $pid 2>/dev/null || break
  sleep 0.05
done
grep -q " started; " "$work/service.log" ||
  fail_showing "$work/service.log" "the machine's hangguardd did not start:"
unset HG_PRIVATE_RUN
"$@"
rc=$?
kill -0 $pid 2>/dev/null || { echo "FAIL: the machine's hangguardd ended during the test"; rc=1; }
exit $rc
