#!/usr/bin/env bash
# Starts a tray (trayer) on the scenario's display after the program, as a panel or a tray
# extension that comes late; run-e2e.sh ends it with the run.
set -u
trayer --edge bottom --align left --widthtype request --height 24 >"$HG_E2E_WORK/late-trayer.log" 2>&1 &
echo $! >"$HG_E2E_WORK/late-trayer.pid"
for _ in $(seq 300); do
  xwininfo -root -tree 2>/dev/null | grep -q '"panel"' && exit 0
  sleep 0.1
done
echo "tray-comes.sh: no panel after 30 s" >&2
cat "$HG_E2E_WORK/late-trayer.log" >&2
exit 1
