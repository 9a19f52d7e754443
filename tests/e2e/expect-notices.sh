#!/usr/bin/env bash
# Checks the emulated notification service's log: the program's Notify calls carry exactly these
# summaries, in this order, each once.
#   expect-notices.sh LOG SUMMARY...
set -u
log=$1
shift
got=$(grep ' Notify "HangGuard" ' "$log" 2>/dev/null |
  sed -E 's/^[^"]*"HangGuard" [0-9]+ "[^"]*" "([^"]*)".*/\1/')
want=$(printf '%s\n' "$@")
if [ "$got" != "$want" ]; then
  echo "FAIL: the notifications were:" >&2
  printf '%s\n' "$got" >&2
  echo "instead of:" >&2
  printf '%s\n' "$want" >&2
  cat "$log" >&2
  exit 1
fi
