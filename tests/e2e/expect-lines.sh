#!/usr/bin/env bash
# Checks that the program's stderr has a line for each row given, and no row of the -n kind.
#   expect-lines.sh STDERR ROW... [-n ROW...]
# A row is category|level|fragment|fragment...: some one line has all of them.
set -u
log=$1
shift
lines=$(grep -E '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ hangguard\.' "$log")
. "$(dirname "$0")/../support/test-script.sh"
want=1
for row in "$@"; do
  if [ "$row" = "-n" ]; then
    want=0
    continue
  fi
  IFS='|' read -r -a parts <<<"$row"
  matching=$(grep -F " ${parts[0]} ${parts[1]}: " <<<"$lines")
  for fragment in "${parts[@]:2}"; do
    matching=$(grep -F -- "$fragment" <<<"$matching")
  done
  if [ "$want" -eq 1 ] && [ -z "$matching" ]; then
    note_fail "no line: $row"
  elif [ "$want" -eq 0 ] && [ -n "$matching" ]; then
    note_fail "a line that should not be there: $matching"
  fi
done
if failed; then
  echo "--- the program's log lines:"
  echo "$lines"
fi
finish
