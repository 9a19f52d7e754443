#!/usr/bin/env bash
# The unit's sandbox against what the service really does: systemd's exposure score of the unit,
# then the real binary run as the unit would run it as far as this machine allows (capabilities
# bounded to the unit's set, its real-time policy and memory limit, no writable-executable
# memory), with every system call and socket family it uses checked against the unit's
# SystemCallFilter= and RestrictAddressFamilies=. A second run follows the emulated watchdog
# through a plug, an unplug and a replug, so the hidraw calls are seen too.
# Usage: unit-sandbox.sh HANGGUARDD UNIT [HANGGUARD-SIM|""] [asan]
set -u
# A reader that died must fail the test, not kill it.
trap '' PIPE
bin="$(readlink -f "$1")"
unit="$2"
sim="${3:-}"
asan="${4:-}"
[ "$asan" = asan ] || asan=""
. "$(dirname "$0")/../support/test-script.sh"
ran=0
note() { echo "note: $*"; }

if ! command -v systemd-analyze >/dev/null; then
  skip "no systemd-analyze on this machine"
fi

# ---- the score ----
out="$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1)"
if grep -qiE "unrecognized option|unknown option" <<<"$out"; then
  note "this systemd-analyze has no --offline; the score is left out"
else
  ran=1
  level="$(sed -n 's/.*Overall exposure level for [^:]*: *\([0-9.]*\).*/\1/p' <<<"$out")"
  expect "systemd-analyze gives an exposure level" '[ -n "$level" ]'
  expect "the unit's exposure ($level) is 2.0 or less" \
    'awk -v l="${level:-99}" "BEGIN { exit !(l <= 2.0) }"'
  failed && echo "$out"
fi

# ---- what the unit allows ----
# The syscall groups expanded to names, nested groups included.
expand() {
  local item
  for item in "$@"; do
    if [[ "$item" == @* ]]; then
      expand $(systemd-analyze syscall-filter --no-pager "$item" 2>/dev/null |
               sed -n '2,$p' | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$')
    else
      echo "$item"
    fi
  done
}
allowed="$(mktemp)"
denied="$(mktemp)"
work_dir unit-sandbox
at_exit 'rm -f "$allowed" "$denied"'
while IFS= read -r line; do
  value="${line#SystemCallFilter=}"
  if [[ "$value" == ~* ]]; then
    expand ${value#\~} >>"$denied"
  else
    expand $value >>"$allowed"
  fi
done < <(grep '^SystemCallFilter=' "$unit")
families="$(sed -n 's/^RestrictAddressFamilies=//p' "$unit")"
expect "the unit filters system calls" '[ -s "$allowed" ]'
expect "the unit restricts socket families" '[ -n "$families" ]'

# The calls of the process that exec'ed the service binary and of its threads, from strace -f:
# the first pass finds the processes, the second reads their calls from the exec on.
service_calls() {
  awk -v exe="$bin" '
    { pid = $1; line = $0; sub(/^[0-9]+ +/, "", line) }
    NR == FNR {
      # Among the lines of other processes the exec may come in two halves.
      if (start == 0 && index(line, "execve(\"" exe "\"") == 1 &&
          (line ~ / = 0$/ || line ~ /<unfinished \.\.\.>$/)) {
        start = FNR; mine[pid] = 1
      }
      if ((pid in mine) && line ~ /^(clone3?\(|<\.\.\. clone3? resumed>)/ && match(line, /= [0-9]+$/)) {
        mine[substr(line, RSTART + 2)] = 1
      }
      next
    }
    FNR < start || !(pid in mine) || line ~ /^<\.\.\./ { next }
    match(line, /^[a-z_0-9]+\(/) {
      print "call " substr(line, 1, RLENGTH - 1)
      if (match(line, /^socket\(AF_[A-Z0-9]+/)) {
        print "family " substr(line, 8, RLENGTH - 7)
      }
    }
  ' "$1" "$1"
}

check_trace() {
  local trace="$1" what="$2" used call family
  used="$(service_calls "$trace")"
  expect "$what: the service was traced" 'grep -q "^call " <<<"$used"'
  grep -q "^call " <<<"$used" || grep -F "execve(" "$trace" | head -5
  for call in $(sed -n 's/^call //p' <<<"$used" | sort -u); do
    expect "$what: $call is allowed by SystemCallFilter" \
      'grep -qx "$call" "$allowed" && ! grep -qx "$call" "$denied"'
  done
  for family in $(sed -n 's/^family //p' <<<"$used" | sort -u); do
    expect "$what: $family is in RestrictAddressFamilies" 'grep -qw "$family" <<<"$families"'
  done
}

if [ -n "$asan" ]; then
  note "a sanitizer build makes calls of its own; the runs are left to the plain build"
  [ "$ran" -eq 1 ] || skip "neither the score nor the runs could be had here"
  finish
fi
if ! command -v strace >/dev/null || ! unshare -m --propagation private true 2>/dev/null; then
  note "no strace or no mount namespace here; the runs are left out"
  [ "$ran" -eq 1 ] || skip "neither the score nor the runs could be had here"
  finish
fi
ran=1

# A private system bus with logind on it, when this machine has the tools.
bus_address="unix:path=/nonexistent/hangguard-test/bus"
if command -v dbus-daemon >/dev/null && /usr/bin/python3 -c 'import dbusmock' 2>/dev/null; then
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$work/bus" \
    --nofork --print-address=3 3>"$work/bus-address" 2>/dev/null &
  bus_pid=$!
  for _ in $(seq 1 100); do [ -s "$work/bus-address" ] && break; sleep 0.1; done
  bus_address="$(head -1 "$work/bus-address")"
  DBUS_SYSTEM_BUS_ADDRESS="$bus_address" /usr/bin/python3 -m dbusmock --system -t logind \
    >/dev/null 2>&1 &
  mock_pid=$!
  for _ in $(seq 1 100); do
    DBUS_SYSTEM_BUS_ADDRESS="$bus_address" gdbus call --system -d org.freedesktop.DBus \
      -o /org/freedesktop/DBus -m org.freedesktop.DBus.NameHasOwner org.freedesktop.login1 \
      2>/dev/null | grep -q true && break
    sleep 0.1
  done
  at_exit 'kill $mock_pid $bus_pid 2>/dev/null'
else
  note "no dbus-daemon or dbusmock here; the service runs without a system bus"
fi

wait_text() { # FILE TEXT: a line holding TEXT, up to a minute
  for _ in $(seq 1 600); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
wait_for() { # FILE LINE: up to a minute
  for _ in $(seq 1 600); do grep -qxF "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# ---- run 1: as the unit runs it, on this machine's own (empty) bus of devices ----
policy="$(sed -n 's/^CPUSchedulingPolicy=//p' "$unit")"
prio="$(sed -n 's/^CPUSchedulingPriority=//p' "$unit")"
memlock="$(sed -n 's/^LimitMEMLOCK=//p' "$unit")"
caps="$(sed -n 's/^CapabilityBoundingSet=//p' "$unit" | tr 'A-Z' 'a-z' | sed 's/cap_/+/g; s/ /,/g')"
expect "the unit names its capabilities" '[ -n "$caps" ]'
# No writable-executable memory (prctl PR_SET_MDWE, kernel 6.3 and later), as
# MemoryDenyWriteExecute= asks.
mdwe='import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(65, 1, 0, 0, 0) != 0:
    print("note: no PR_SET_MDWE on this kernel; writable-executable memory is not refused",
          file=sys.stderr)
os.execv(sys.argv[1], sys.argv[1:])'
limit="${memlock/infinity/unlimited}"
limited=(prlimit --memlock="$limit:$limit")
if ! "${limited[@]}" true 2>/dev/null; then
  # This machine may not raise the hard limit (no CAP_SYS_RESOURCE): the lock can't be checked.
  note "LimitMEMLOCK=$memlock can't be set here; the memory lock is left out"
  limited=()
fi
mkdir -p "$work/prom" /run/hangguard
DBUS_SYSTEM_BUS_ADDRESS="$bus_address" \
  unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /run/hangguard && exec "$0" "$@"' \
  strace -f -qq -o "$work/trace1" \
  timeout 120 \
  "${limited[@]}" \
  chrt --"$policy" "$prio" \
  setpriv --bounding-set=-all,"$caps" --inh-caps=-all -- \
  /usr/bin/python3 -c "$mdwe" "$bin" --config "$work/HG.ini" --metrics-file "$work/prom/hangguard.prom" \
  2>"$work/log1" &
run_pid=$!
expect "run 1: the service starts and writes hangguard_up 1" \
  'wait_for "$work/prom/hangguard.prom" "hangguard_up 1"'
service_pid="$(awk -v exe="$bin" 'index($0, "execve(\"" exe "\"") && (/ = 0$/ || /<unfinished \.\.\.>$/) { print $1; exit }' "$work/trace1")"
expect "run 1: the service's process is found" '[ -n "$service_pid" ] && [ -d "/proc/$service_pid" ]'
if [ -n "$service_pid" ] && [ -d "/proc/$service_pid" ]; then
  if [ "${#limited[@]}" -gt 0 ]; then
    expect "run 1: the memory is locked without CAP_IPC_LOCK, by LimitMEMLOCK alone" \
      '[ "$(awk "/^VmLck:/ { print \$2 }" "/proc/$service_pid/status")" -gt 0 ]'
  fi
  expect "run 1: the service runs round-robin" 'chrt -p "$service_pid" | grep -q SCHED_RR'
  # CAP_SYS_BOOT (22), CAP_SETUID (7), CAP_SETGID (6).
  expect "run 1: only the unit's capabilities are left" \
    '[ "$(awk "/^CapBnd:/ { print \$2 }" "/proc/$service_pid/status")" = 00000000004000c0 ]'
  kill -TERM "$service_pid"
fi
wait "$run_pid"
expect "run 1: a stopped service exits 0" '[ $? -eq 0 ]'
expect "run 1: the last file says hangguard_up 0" \
  'grep -qx "hangguard_up 0" "$work/prom/hangguard.prom"'
if [ "${#limited[@]}" -gt 0 ]; then
  expect "run 1: no memory-lock complaint" '! grep -q "memory not locked" "$work/log1"'
fi
check_trace "$work/trace1" "run 1"
failed && cat "$work/log1"

# ---- run 3: a health check's command switched to nobody, under the unit's capabilities and
# filters (the command's own calls are traced and checked too) ----
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  # The command, as nobody, writes here: a folder every user can reach.
  . "$(dirname "$0")/../support/any-user-tmp.sh"
  out3="$(mktemp -d "$(any_user_tmp)/hg-out3.XXXXXX")"
  chmod 0777 "$out3"
  at_exit 'rm -rf "$out3"'
  # A second check hangs with what it started out of its session and process group: its
  # time-out must end them all without CAP_KILL, and the stop must not wait on it.
  cat >"$out3/hang.sh" <<'HANG'
setsid -f sh -c 'echo $$ >> "$0/hung"; exec sleep 1000' "$1"
/usr/bin/python3 -c 'import os, sys
os.setpgid(0, 0)
print(os.getpid(), file=open(sys.argv[1], "a"), flush=True)
os.execv("/bin/sleep", ["sleep", "1000"])' "$1/hung" &
echo $$ >> "$1/hung"
exec sleep 1000
HANG
  chmod 0755 "$out3/hang.sh"
  printf '%s\n' '[command]' "run = /bin/sh -c \"id -G > $out3/groups; id -u > $out3/uid\"" \
    'user = nobody' 'interval = 1s' '[command hang]' "run = /bin/sh $out3/hang.sh $out3" \
    'user = nobody' 'interval = 1s' 'timeout = 8s' 'fail-after = 1h' \
    '[action]' 'do = reboot' >"$work/checks.conf"
  chmod 0644 "$work/checks.conf"
  DBUS_SYSTEM_BUS_ADDRESS="$bus_address" \
    unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /run/hangguard && exec "$0" "$@"' \
    strace -f -qq -o "$work/trace3" \
    timeout 120 \
    "${limited[@]}" \
    chrt --"$policy" "$prio" \
    setpriv --bounding-set=-all,"$caps" --inh-caps=-all -- \
    /usr/bin/python3 -c "$mdwe" "$bin" --config "$work/HG.ini" --checks "$work/checks.conf" \
    --metrics-file "$work/prom/third.prom" 2>"$work/log3" &
  run_pid=$!
  expect "run 3: the check's command ran as nobody" 'wait_for "$out3/uid" "$(id -u nobody)"'
  expect "run 3: with nobody's groups, not root's" \
    '[ -s "$out3/groups" ] && ! tr " " "\n" <"$out3/groups" | grep -qx 0'
  expect "run 3: the hanging check is ended at its time-out" \
    'wait_text "$work/log3" "check command hang: failed (timed out after 8 s, ended with everything it started)"'
  gone3() { # every pid in FILE gone (or a zombie its parent has yet to reap)
    local p s
    for p in $(cat "$1" 2>/dev/null); do
      s=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$p/stat" 2>/dev/null)
      [ -z "$s" ] || [ "$s" = Z ] || return 1
    done
  }
  # The first run's three: the next run (a second after the time-out) may have added its own.
  expect "run 3: what the hanging check started is gone, setsid -f and a group of its own alike" \
    '[ "$(wc -l <"$out3/hung")" -ge 3 ] && gone3 <(head -n 3 "$out3/hung")'
  # The next run of it is under way when the service stops.
  : >"$out3/hung"
  for _ in $(seq 1 100); do [ "$(wc -l <"$out3/hung")" -ge 3 ] && break; sleep 0.1; done
  service_pid="$(awk -v exe="$bin" 'index($0, "execve(\"" exe "\"") && (/ = 0$/ || /<unfinished \.\.\.>$/) { print $1; exit }' "$work/trace3")"
  stop_t0=$(date +%s%N)
  [ -n "$service_pid" ] && kill -TERM "$service_pid"
  wait "$run_pid"
  rc3=$?
  stop_ms=$(( ($(date +%s%N) - stop_t0) / 1000000 ))
  expect "run 3: a stopped service exits 0" '[ "$rc3" -eq 0 ]'
  expect "run 3: the stop did not wait on the running check (${stop_ms} ms)" '[ "$stop_ms" -lt 10000 ]'
  expect "run 3: and what it started is gone" '[ "$(wc -l <"$out3/hung")" -ge 3 ] && gone3 "$out3/hung"'
  check_trace "$work/trace3" "run 3"
  failed && cat "$work/log3"
else
  note "not root: the health check's user switch is left out"
fi

# ---- run 2: the emulated watchdog plugged, unplugged and plugged again ----
if [ -n "$sim" ] && [ -x "$sim" ]; then
  mkdir -p "$work/sim"
  mkfifo "$work/commands"
  DBUS_SYSTEM_BUS_ADDRESS="$bus_address" \
    unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /run/hangguard && exec "$0" "$@"' \
    strace -f -qq -o "$work/trace2" \
    timeout 180 "$sim" --log "$work/reports2" --program "$bin" -- --config "$work/sim/HG.ini" \
    --metrics-file "$work/prom/second.prom" <"$work/commands" >"$work/log2" 2>&1 &
  sim_pid=$!
  exec 4>"$work/commands"
  expect "run 2: the emulated watchdog is fed" \
    'wait_for "$work/prom/second.prom" "hangguard_watchdog_fed{device=\"/dev/hidraw0\"} 1"'
  echo unplug >&4
  expect "run 2: the unplug is seen" 'wait_for "$work/prom/second.prom" "hangguard_watchdogs 0"'
  echo plug >&4
  expect "run 2: the replug is seen" \
    'wait_for "$work/prom/second.prom" "hangguard_watchdog_fed{device=\"/dev/hidraw1\"} 1"'
  exec 4>&-
  wait "$sim_pid"
  expect "run 2: the simulator and the service end cleanly" '[ $? -eq 0 ]'
  check_trace "$work/trace2" "run 2"
  failed && cat "$work/log2"
else
  note "no emulated watchdog here; the hidraw run is left out"
fi

finish
