#!/usr/bin/env bash
# The hangguardd binary: every command in its help, its version, usage errors, what it links,
# and the unit file as systemd reads it.
set -u
bin="$1"
unit="$2"
. "$(dirname "$0")/../support/test-script.sh"

help="$("$bin" --help)"
expect "--help exits 0" '[ $? -eq 0 ]'
for word in "status" "set countdown N" "set sound on|off" "clear-statistics" "save-baseline" \
            "set watch-adapters on|off" "set reboot on|off" "set use-watchdog-in-reboot on|off" \
            "set adapter-countdown MINUTES" \
            "--config PATH" "--device /dev/hidrawN" "--metrics-file PATH" "--help" "--version"; do
  expect "--help lists $word" 'grep -qF -- "$word" <<<"$help"'
done
expect "--version names the program" '"$bin" --version | grep -q "^hangguardd [0-9]"'

"$bin" set countdown 11 2>/dev/null; expect "a countdown out of range is a usage error" '[ $? -eq 2 ]'
"$bin" frobnicate 2>/dev/null; expect "an unknown command is a usage error" '[ $? -eq 2 ]'
"$bin" set adapter-countdown 1 2>/dev/null; expect "an adapter countdown below 2 minutes is a usage error" '[ $? -eq 2 ]'
"$bin" set adapter-countdown 11 2>/dev/null; expect "an adapter countdown above 10 minutes is a usage error" '[ $? -eq 2 ]'
"$bin" set reboot maybe 2>/dev/null; expect "an option takes on or off" '[ $? -eq 2 ]'
"$bin" --device /etc/passwd status 2>/dev/null; expect "--device takes hidraw nodes only" '[ $? -eq 2 ]'
"$bin" --config /tmp/other.ini status 2>/dev/null; expect "--config wants HG.ini" '[ $? -eq 2 ]'

# Its messages into a pipe nobody reads any more: a failure, said with the command's status,
# not an end by SIGPIPE.
pdir="$(mktemp -d)"
python3 -c 'import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.run(sys.argv[1:], stdout=w, stderr=w).returncode % 256)' \
  "$bin" --config "$pdir/HG.ini" status
code=$?
expect "status into a closed pipe ends with its own status, not SIGPIPE (got $code)" '[ $code -gt 0 ] && [ $code -lt 128 ]'
rm -rf "$pdir"

libs="$(ldd "$bin")"
expect "links no Qt Widgets" '! grep -q "libQt6Widgets" <<<"$libs"'
expect "links no Qt Gui" '! grep -q "libQt6Gui" <<<"$libs"'
expect "links libsystemd" 'grep -q "libsystemd" <<<"$libs"'

# --metrics-file: the running service claims itself up, and the last thing it writes says it
# is down. Its own /run, so its feeder lock can't keep another test's desktop program from
# feeding.
mdir="$(mktemp -d)"
if unshare -m --propagation private true 2>/dev/null; then
  mkdir -p /run/hangguard
  DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/hangguard-test/bus \
    unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /run/hangguard && exec "$0" "$@"' \
    "$bin" --config "$mdir/HG.ini" --metrics-file "$mdir/hangguard.prom" 2>"$mdir/log" &
  pid=$!
  for _ in $(seq 1 200); do
    grep -qx "hangguard_up 1" "$mdir/hangguard.prom" 2>/dev/null && break
    sleep 0.1
  done
  expect "the running service writes hangguard_up 1" 'grep -qx "hangguard_up 1" "$mdir/hangguard.prom"'
  expect "the metrics file is readable by the collector" '[ "$(stat -c %a "$mdir/hangguard.prom")" = 644 ]'
  # A command beside it, in its /run, asks it: here no watchdog is found, yet it answers.
  if command -v nsenter >/dev/null; then
    status="$(nsenter -t "$pid" -m "$bin" --config "$mdir/HG.ini" status 2>&1)"
    code=$?
    expect "status beside the service is its answer" \
      'grep -q "^service: running since .*, pid $pid\$" <<<"$status" && [ $code -eq 3 ]'
    nsenter -t "$pid" -m "$bin" --config "$mdir/HG.ini" set watch-adapters on >/dev/null 2>&1
    expect "an option set beside the service is saved by it" \
      'grep -q "^CheckboxVal=1" "$mdir/HG.ini" && grep -q "option set by a command: watch-adapters on" "$mdir/log"'
  fi
  kill -TERM "$pid"
  wait "$pid"
  expect "a stopped service exits 0" '[ $? -eq 0 ]'
  expect "a stopped service leaves hangguard_up 0" 'grep -qx "hangguard_up 0" "$mdir/hangguard.prom"'
  failed && cat "$mdir/log"
else
  echo "note: no mount namespace here; the metrics run is left out"
fi
rm -rf "$mdir"

# The unit's real-time policy and memory limit, as systemd applies them, for a user without
# CAP_IPC_LOCK: the memory lock must fit the unit's LimitMEMLOCK, or the service runs unlocked.
udir="$(mktemp -d)"
chmod 777 "$udir"
policy="$(sed -n 's/^CPUSchedulingPolicy=//p' "$unit")"
prio="$(sed -n 's/^CPUSchedulingPriority=//p' "$unit")"
memlock="$(sed -n 's/^LimitMEMLOCK=//p' "$unit")"
lim="${memlock/infinity/unlimited}"
expect "the unit sets a round-robin policy at a modest priority" \
  '[ "$policy" = rr ] && [ "${prio:-0}" -ge 1 ] && [ "${prio:-99}" -le 49 ]'
if [ -n "$memlock" ] && unshare -m --propagation private true 2>/dev/null && command -v setpriv >/dev/null; then
  limited="prlimit --memlock=$lim:$lim"
  unprivileged="setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all"
  if ! $limited true 2>/dev/null; then
    # A hard limit this machine may not raise: root's own lock, as the unit's root service has.
    echo "note: LimitMEMLOCK=$memlock can't be set here; the lock is checked as root"
    limited="" unprivileged=""
  fi
  DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/hangguard-test/bus \
    unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /run/hangguard && exec "$0" "$@"' \
    $limited chrt --"$policy" "$prio" $unprivileged \
    "$bin" --config "$udir/HG.ini" --metrics-file "$udir/hangguard.prom" 2>"$udir/log" &
  upid=$!
  for _ in $(seq 1 200); do
    grep -qx "hangguard_up 1" "$udir/hangguard.prom" 2>/dev/null && break
    sleep 0.1
  done
  spid="$(pgrep -P "$upid" || echo "$upid")"
  for _ in 1 2 3; do  # prlimit, chrt and setpriv exec in turn; the service is the last
    [ "$(readlink "/proc/$spid/exe" 2>/dev/null)" = "$(readlink -f "$bin")" ] && break
    spid="$(pgrep -P "$spid" || echo "$spid")"
  done
  locked="$(awk '/^VmLck:/ { print $2 }' "/proc/$spid/status" 2>/dev/null)"
  if grep -q "memory not locked: not under AddressSanitizer" "$udir/log"; then
    echo "note: a sanitizer build locks no memory"
  else
    expect "the service locks its memory within the unit's LimitMEMLOCK ($memlock)" \
      '[ "${locked:-0}" -gt 0 ] && ! grep -q "memory not locked" "$udir/log"'
  fi
  expect "the service runs under the unit's policy" \
    'chrt -p "$spid" | grep -q SCHED_RR'
  kill -TERM "$spid" 2>/dev/null
  wait "$upid"
  expect "the real-time service stops cleanly" '[ $? -eq 0 ]'
  failed && cat "$udir/log"
else
  echo "note: no LimitMEMLOCK, mount namespace or setpriv here; the limit run is left out"
fi
rm -rf "$udir"

failed && exit 1

# systemd-analyze verify runs without systemd as PID 1; it checks that ExecStart's binary
# exists, so a copy of the unit points at the built one. Skipped, with the reason, where it can't
# run at all.
if ! command -v systemd-analyze >/dev/null; then
  skip "no systemd-analyze on this machine"
fi
work_dir unit-verify
dir=$work
sed "s|^\(Exec[A-Za-z]*=\)/usr/sbin/hangguardd|\1$bin|" "$unit" >"$dir/hangguardd.service"
out="$(systemd-analyze verify --man=no "$dir/hangguardd.service" 2>&1)"
rc=$?
if [ $rc -ne 0 ] && grep -qiE "Failed to (initialize|connect)|not been booted" <<<"$out"; then
  skip "systemd-analyze can't run here: $out"
fi
if [ $rc -ne 0 ] || [ -n "$out" ]; then
  fail "systemd-analyze verify: $out"
fi
echo "unit verified"
