#!/usr/bin/env bash
# The program killed with SIGKILL starts again: the lock died with it, so the next start runs
# (still alive after 2 s) and holds the lock itself, rather than showing the second-instance box.
#   sigkill.sh PROGRAM
set -euo pipefail
program=$1
. "$(dirname "$0")/../support/test-script.sh"
work_dir kill
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
}
at_exit cleanup
mkdir -p "$work/app" "$work/run" "$work/config"
chmod 700 "$work/run"
cp "$program" "$work/app/hangguard"
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config HOME=$work QT_QPA_PLATFORM=offscreen
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-system-bus

# Read from /proc/locks, not by taking the lock: a probe that takes it, however briefly, can be
# what a start finds held, and that start then rightly shows the second-instance box.
held_by() {
  local inode
  inode=$(stat -c %i "$work/run/HangGuard.lock" 2>/dev/null) || return 1
  awk -v pid="$1" -v inode="$inode" '$2 == "FLOCK" && $5 ~ ("^" pid "$") && $6 ~ (":" inode "$") { found = 1 }
    END { exit !found }' /proc/locks
}
lock_free() { ! held_by '[0-9]+'; }

# Started from this shell itself (not a command substitution), so that `wait` can reap it.
start() {
  "$work/app/hangguard" >"$work/out.$1" 2>&1 &
  started=$!
  pids+=("$started")
}

start 1
first=$started
for _ in $(seq 200); do
  held_by "$first" && break
  sleep 0.1
done
held_by "$first" || fail "the first start does not hold the lock"
kill -9 "$first"
wait "$first" 2>/dev/null || true
lock_free || fail "the lock is still held after SIGKILL"

start 2
second=$started
for _ in $(seq 200); do
  held_by "$second" && break
  sleep 0.1
done
sleep 2
kill -0 "$second" 2>/dev/null || fail_showing "$work/out.2" "the start after SIGKILL ended:"
held_by "$second" || fail "the start after SIGKILL does not hold the lock (second-instance box?)"
kill -9 "$second"
echo "passed"
