#!/usr/bin/env bash
# Checks the program's stderr of log-lines.scn: every expected line (category and text
# fragments), and no line repeated per heartbeat.
#   check-log.sh STDERR
set -u
log=$1
. "$(dirname "$0")/../support/test-script.sh"
lines=$(grep -E '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ hangguard\.' "$log")

# category|fragment|fragment...  (each row must match at least one line)
expected=(
  'hangguard.session|info|HangGuard |started; settings file |/HG.ini'
  'hangguard.session|info|single-instance lock |/HangGuard.lock'
  'hangguard.device|info|watchdog found: /dev/hidraw0|HID HANGGUARD'
  'hangguard.device|info|feeding watchdog /dev/hidraw0'
  'hangguard.device|info|settings reply: firmware 7 countdown choice 4 sound on'
  'hangguard.device|info|watchdog lost: /dev/hidraw0'
  'hangguard.device|info|no watchdog attached'
  'hangguard.device|info|watchdog found: /dev/hidraw1'
  'hangguard.device|info|feeding watchdog /dev/hidraw1'
  'hangguard.device|info|released the keep-on flag'
  'hangguard.session|info|ending: the watchdog asked the program to close'
  'hangguard.session|info|shutdown notice sent'
  'hangguard.session|info|HangGuard ended'
)
for row in "${expected[@]}"; do
  IFS='|' read -r -a parts <<<"$row"
  matching=$(grep -F " ${parts[0]} ${parts[1]}: " <<<"$lines")
  for fragment in "${parts[@]:2}"; do
    matching=$(grep -F -- "$fragment" <<<"$matching")
  done
  if [ -z "$matching" ]; then
    note_fail "no line: $row"
  fi
done

# No line per heartbeat: over 16 and more heartbeats the same text comes at most a few times
# (once per plug), and the whole run leaves only a few lines.
repeated=$(sed -E 's/^[0-9-]+ [0-9:.]+ //' <<<"$lines" | sort | uniq -c | awk '$1 > 3')
if [ -n "$repeated" ]; then
  note_fail "lines repeated:"
  echo "$repeated"
fi
count=$(grep -c . <<<"$lines")
if [ "$count" -gt 30 ]; then
  note_fail "$count log lines, expected a few"
fi
if failed; then
  echo "--- the program's log lines:"
  echo "$lines"
fi
finish
