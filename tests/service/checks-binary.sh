#!/usr/bin/env bash
# The health checks through the real hangguardd feeding the emulated watchdog (hangguard-sim,
# whose stamps time each heartbeat's arrival):
#  1. a [file] check on a file system that stops answering (a FUSE mount that answers only its
#     INIT, in a mount namespace of this test's own): the heartbeat goes on, the check fails
#     once its timeout has passed and the log names it and how long it hung; the service still
#     stops at once;
#  2. the wall clock stepped a day ahead, then a day back (a preload steps the service's clock
#     alone): a failing check with fail-after = 1h gives no action, the checks go on being
#     probed and the heartbeat never stalls.
# Usage: checks-binary.sh HANGGUARDD HANGGUARD-SIM FUSE-STALL CLOCK-SHIFT.so [asan]
set -u
bin=$1 sim=$2 stall=$3 shift_lib=$4 build=${5:-plain}
. "$(dirname "$0")/../support/test-script.sh"
[ "$(id -u)" -eq 0 ] || skip "needs root (a FUSE mount in a mount namespace)"
[ -c /dev/fuse ] || skip "no /dev/fuse here"
work_dir checks-binary
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  exec 3>&- 2>/dev/null
  umount -l "$work/stall" 2>/dev/null
}
at_exit cleanup
# umockdev's preload, beside the sanitizer's runtime in a sanitized build (tests/CMakeLists.txt).
preload=${HG_UMOCKDEV_PRELOAD:-libumockdev-preload.so.0}
[ "$build" = asan ] && export ASAN_OPTIONS=detect_leaks=0
# No system bus: nothing here may reach the machine's logind.
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/hangguard-test/bus LC_ALL=C.UTF-8

wait_for() { # SECONDS COMMAND...: until the command succeeds
  local n=$(( $1 * 10 )); shift
  for _ in $(seq 1 "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
has() { grep -qF -- "$2" "$1" 2>/dev/null; }
heartbeats() { awk '$2 == "Heartbeat"' "$1" 2>/dev/null | wc -l; }
beats_reach() { [ "$(heartbeats "$1")" -ge "$2" ]; } # STAMPS N
lines_reach() { [ "$(wc -l <"$1" 2>/dev/null || echo 0)" -ge "$2" ]; } # FILE N
# The longest gap between heartbeats, in ms, from the Nth heartbeat on.
longest_gap() { # STAMPS FROM
  awk -v from="$2" '$2 == "Heartbeat" { n++; if (n > from && last) { d = ($1 - last) / 1e6; if (d > m) m = d } last = $1 }
    END { printf "%d\n", m }' "$1"
}
start_sim() { # NAME PRELOAD ARGS...: the service under the emulated watchdog
  local name=$1 pre=$2; shift 2
  rm -f "$work/$name.in" && mkfifo "$work/$name.in"
  timeout 120 "$sim" --preload "$pre" --log "$work/$name.log" --stamps "$work/$name.st" \
    --program "$bin" -- "$@" <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err" &
  sim_pid=$!
  pids+=("$sim_pid")
  exec 3>"$work/$name.in"
}
stop_sim() { # NAME: end of input ends the program; seconds it took in $took
  local t0 t1
  t0=$(date +%s%N)
  exec 3>&-
  wait "$sim_pid"
  sim_rc=$?
  t1=$(date +%s%N)
  took=$(( (t1 - t0) / 1000000 ))
}

# ---- 1: a file check on a file system that stops answering ----
mkdir -p "$work/stall" "$work/one"
"$stall" "$work/stall" >"$work/stall.out" 2>"$work/stall.err" &
stall_pid=$!
pids+=("$stall_pid")
if ! wait_for 10 has "$work/stall.out" ready; then
  cat "$work/stall.err"
  skip "no FUSE mount here"
fi
cat >"$work/one.conf" <<CONF
[file]
path = $work/stall/miner.log
interval = 1s
timeout = 2s
fail-after = 1h
[action]
do = reset
CONF
chmod 0644 "$work/one.conf"
start_sim one "$preload" --config "$work/one/HG.ini" --checks "$work/one.conf"
expect "1: the heartbeat starts" 'wait_for 30 beats_reach "$work/one.st" 1'
expect "1: the hung check is logged with its timeout" \
  'wait_for 30 has "$work/one.err" "check file: hung - no answer after 2s (timeout 2s)"'
expect "1: and it failed" 'has "$work/one.err" "check file: failed (no answer after 2s)"'
beats=$(heartbeats "$work/one.st")
# Six more heartbeats (3 s) while the stat still hangs.
expect "1: the heartbeat goes on while the stat hangs" \
  'wait_for 30 beats_reach "$work/one.st" $(( beats + 6 ))'
expect "1: it still hangs (the file system never answered)" \
  '! has "$work/one.err" "answered after"'
gap=$(longest_gap "$work/one.st" 1)
# A stall of the loop lasts as long as the hang; a busy CI machine may delay a beat a little.
expect "1: no heartbeat waited on the stat (longest gap ${gap} ms)" '[ "$gap" -lt 2000 ]'
# The server goes: the mount is aborted and the hung stat answers (ENOTCONN). A thread in a
# FUSE request its server has read can't be killed, so a process can't end before this.
kill "$stall_pid"
expect "1: the late answer is logged" 'wait_for 30 has "$work/one.err" "check file: answered after"'
stop_sim one
expect "1: the service ended cleanly (sim status $sim_rc)" '[ "$sim_rc" -eq 0 ]'
expect "1: it stopped at once (${took} ms)" '[ "$took" -lt 10000 ]'
expect "1: the end is logged" 'has "$work/one.err" "hangguardd ended"'
failed && { tail -n 30 "$work/one.err"; tail -n 5 "$work/one.out"; }

# ---- 2: the wall clock steps a day ahead, then a day back ----
mkdir -p "$work/two"
echo 0 >"$work/shift"
printf 'echo x >> %s; echo tick\n' "$work/ticks" >"$work/tick.sh"
cat >"$work/two.conf" <<CONF
[memory]
min-available = 1000000G
interval = 1s
fail-after = 1h
[command]
run = /bin/sh $work/tick.sh
user = root
interval = 1s
[action]
do = reset
CONF
chmod 0644 "$work/two.conf"
HG_CLOCK_SHIFT_FILE=$work/shift start_sim two "$preload $shift_lib" --config "$work/two/HG.ini" \
  --checks "$work/two.conf" --metrics-file "$work/two/hg.prom"
expect "2: the memory check fails" \
  'wait_for 30 has "$work/two.err" "check memory: failed"'
for step in 86400 -86400; do
  echo "$step" >"$work/shift"
  want=$(date -d "@$(( $(date +%s) + step ))" +%F)
  beats=$(heartbeats "$work/two.st")
  # The service's own log lines carry its (stepped) clock: the command's output is logged.
  expect "2: the step $step reached the service's clock" \
    'wait_for 30 grep -q "^$want .*check command: output: tick" "$work/two.err"'
  ticks=$(wc -l <"$work/ticks" 2>/dev/null || echo 0)
  expect "2: after the step $step the heartbeat goes on" \
    'wait_for 30 beats_reach "$work/two.st" $(( beats + 6 ))'
  expect "2: after the step $step the checks are still probed each second" \
    'wait_for 30 lines_reach "$work/ticks" $(( ticks + 3 ))'
  # Failing for seconds, not a day or nothing: measured on the monotonic clock.
  expect "2: after the step $step the memory check is not failing yet" \
    'wait_for 30 grep -qx "hangguard_check_up{check=\"memory\"} 1" "$work/two/hg.prom"'
  secs=$(sed -n 's/^hangguard_check_failing_seconds{check="memory"} //p' "$work/two/hg.prom")
  expect "2: after the step $step its failing time is the real one (${secs:-none} s)" \
    '[ -n "$secs" ] && [ "$secs" -lt 600 ]'
done
echo 0 >"$work/shift"
beats=$(heartbeats "$work/two.st")
expect "2: the heartbeat goes on after the clock is back" \
  'wait_for 30 beats_reach "$work/two.st" $(( beats + 4 ))'
gap=$(longest_gap "$work/two.st" 1)
expect "2: no heartbeat stalled at a step (longest gap ${gap} ms)" '[ "$gap" -lt 2000 ]'
expect "2: no action was taken" '! has "$work/two.err" "failing since"'
expect "2: the memory check was never failing" '! grep -q "the heartbeat stops" "$work/two.err"'
stop_sim two
expect "2: the service ended cleanly (sim status $sim_rc)" '[ "$sim_rc" -eq 0 ]'
failed && { tail -n 30 "$work/two.err"; cat "$work/two/hg.prom" 2>/dev/null | grep check; }
finish
