#!/usr/bin/env bash
# Ends the scenario's own tray (trayer, started by run-e2e.sh) and waits until its panel is gone.
set -u
[ -n "${HG_E2E_TRAYER_PID:-}" ] || { echo "tray-gone.sh: no tray of this run" >&2; exit 1; }
kill "$HG_E2E_TRAYER_PID"
for _ in $(seq 300); do
  xwininfo -root -tree 2>/dev/null | grep -q '"panel"' || exit 0
  sleep 0.1
done
echo "tray-gone.sh: the panel is still there after 30 s" >&2
exit 1
