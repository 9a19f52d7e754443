#!/usr/bin/env bash
# Starts the program a second time beside the running one, answers its box (OK), and checks
# that it ended with 0 without starting anything of its own.
set -u
log=$HG_E2E_WORK/second.log
"$HG_E2E_WORK/app/hangguard" >"$log" 2>&1 &
second=$!
box=""
for _ in $(seq 300); do
  box=$(xdotool search --onlyvisible --name '^Информация$' 2>/dev/null | head -n 1)
  [ -n "$box" ] && break
  kill -0 "$second" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$box" ]; then
  echo "second-start.sh: no box \"Информация\"" >&2
  cat "$log" >&2
  kill "$second" 2>/dev/null
  exit 1
fi
# OK has the focus.
xdotool windowfocus --sync "$box" && sleep 0.3 && xdotool key space
for _ in $(seq 100); do
  kill -0 "$second" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$second" 2>/dev/null; then
  echo "second-start.sh: the second start did not end after OK" >&2
  kill "$second"
  exit 1
fi
wait "$second"
rc=$?
[ "$rc" -eq 0 ] || { echo "second-start.sh: the second start ended with $rc" >&2; cat "$log" >&2; exit 1; }
if grep -q "started; settings file" "$log"; then
  echo "second-start.sh: the second start went on to start:" >&2
  cat "$log" >&2
  exit 1
fi
