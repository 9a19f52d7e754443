#!/usr/bin/env bash
# Runs one end-to-end scenario: the real program, copied alone into an empty folder, under Xvfb
# with a tray (trayer), against the emulated watchdog.
#   run-e2e.sh SIM PROGRAM SCENARIO ARTIFACTS
# Header lines of the scenario:
#   #! args ...          more options for hangguard-sim
#   #! ini FILE          a fixture copied beside the program as HG.ini (path relative to the
#                        scenario)
#   #! fails REGEX       the simulator must fail, with a message matching REGEX
#   #! after CMD         a shell check run in the program's folder after the scenario
#   #! readonly          the program's folder refuses writes (a read-only bind mount in a mount
#                        namespace of the run's own; needs root)
#   #! wm openbox        a window manager on the display (the program's window is then placed
#                        by it, not at the origin)
#   #! no-tray           no tray on the display (a desktop like stock GNOME's)
#   #! notifications     a session bus of the run's own with an emulated notification service
#                        (python3-dbusmock); its log of Notify calls is ../notifications.log
#                        from the program's folder
#   #! logind            a system bus of the run's own with an emulated logind on it
#                        (python3-dbusmock), so the program takes its inhibitor; "run" lines
#                        drive it with logind.sh
# "run" lines find this folder's helpers in $HG_E2E_DIR.
# Exit 77 (skipped) when a tool is missing.
set -euo pipefail
sim=$1 program=$2 scenario=$3 artifacts=$4
here=$(cd "$(dirname "$scenario")" && pwd)
HG_X_SESSION=$(cd "$(dirname "${BASH_SOURCE[0]}")/../support" && pwd)/x-session.sh
export HG_X_SESSION
# shellcheck source=../support/x-session.sh
. "$HG_X_SESSION"
# shellcheck source=../support/scenario-verdict.sh
. "$(dirname "$HG_X_SESSION")/scenario-verdict.sh"

x_session_need --skip trayer xdotool import xwininfo

work_dir e2e
bus_pids=()
# The bus and the mock end with the run, however it ends; the mock first, then its bus.
stop_bus() {
  local pid
  for pid in "${bus_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  return 0
}
# A tray a scenario started late (tray-comes.sh) ends with the run too.
stop_late_tray() {
  [ -s "$work/late-trayer.pid" ] && kill "$(cat "$work/late-trayer.pid")" 2>/dev/null
  return 0
}
at_exit 'stop_late_tray; stop_bus'
mkdir -p "$work/app" "$work/run" "$work/config" "$artifacts"
chmod 700 "$work/run"
rm -f "$artifacts"/*
cp "$program" "$work/app/hangguard"

args=() fails="" afters=() wrap=() wm="" logind="" tray=1 notifications=""
while IFS= read -r line; do
  case $line in
    "#! args "*) read -r -a more <<<"${line#"#! args "}"; args+=("${more[@]}") ;;
    "#! ini "*) cp "$here/${line#"#! ini "}" "$work/app/HG.ini" ;;
    "#! fails "*) fails=${line#"#! fails "} ;;
    "#! after "*) afters+=("${line#"#! after "}") ;;
    "#! wm "*) wm=${line#"#! wm "} ;;
    "#! logind") logind=1 ;;
    "#! no-tray") tray="" ;;
    "#! notifications") notifications=1 ;;
    "#! readonly")
      if ! unshare -m --propagation private true 2>/dev/null; then
        skip "no mount namespace of our own (needs root)"
      fi
      wrap=(unshare -m --propagation private bash -c
        'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"'
        readonly "$work/app") ;;
  esac
done <"$scenario"
if [ -n "$wm" ] && ! command -v "$wm" >/dev/null; then
  skip "$wm is not installed (bash scripts/install-deps.sh)"
fi
if [ -n "$logind" ] || [ -n "$notifications" ]; then
  command -v dbus-daemon >/dev/null || skip "dbus-daemon is not installed"
  command -v gdbus >/dev/null || skip "gdbus is not installed (libglib2.0-bin)"
  # Debian's interpreter: another python3 on PATH may not see Debian's modules.
  if ! /usr/bin/python3 -c 'import dbusmock' 2>/dev/null; then
    skip "python3-dbusmock is not installed (bash scripts/install-deps.sh)"
  fi
fi
export HG_E2E_DIR=$here HG_E2E_WM=$wm HG_E2E_WORK=$work HG_E2E_TRAY=$tray

# Private per-user folders (the single-instance lock, autostart) and no buses: the program
# must not reach the desktop session or the system's logind of whoever runs the tests.
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config HOME=$work
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-session-bus
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-system-bus
if [ -n "$logind" ]; then
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$work/system-bus" \
    --nofork --print-address=3 3>"$work/bus-address" 2>"$artifacts/bus.log" &
  bus_pids=($!)
  for _ in $(seq 600); do
    [ -s "$work/bus-address" ] && break
    sleep 0.05
  done
  [ -s "$work/bus-address" ] || fail_showing "$artifacts/bus.log" "dbus-daemon gave no address:"
  DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$work/bus-address")
  /usr/bin/python3 -m dbusmock --system -t logind >"$artifacts/logind.log" 2>&1 &
  bus_pids=($! "${bus_pids[@]}")
  gdbus wait --system --timeout 30 org.freedesktop.login1 ||
    fail_showing "$artifacts/logind.log" "the emulated logind did not appear on the bus:"
fi
if [ -n "$notifications" ]; then
  dbus-daemon --config-file=/usr/share/dbus-1/session.conf --address="unix:path=$work/session-bus" \
    --nofork --print-address=3 3>"$work/session-bus-address" 2>"$artifacts/session-bus.log" &
  bus_pids=($! "${bus_pids[@]}")
  for _ in $(seq 600); do
    [ -s "$work/session-bus-address" ] && break
    sleep 0.05
  done
  [ -s "$work/session-bus-address" ] ||
    fail_showing "$artifacts/session-bus.log" "the session bus gave no address:"
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$work/session-bus-address")
  /usr/bin/python3 -m dbusmock --session -t notification_daemon -l "$work/notifications.log" \
    >"$artifacts/notification-daemon.log" 2>&1 &
  bus_pids=($! "${bus_pids[@]}")
  gdbus wait --session --timeout 30 org.freedesktop.Notifications ||
    fail_showing "$artifacts/notification-daemon.log" \
      "the emulated notification service did not appear on the bus:"
fi
unset QT_QPA_PLATFORM QT_MESSAGE_PATTERN QT_LOGGING_RULES
# For the "after" checks that bring a script of their own.
export E2E_DIR=$here
export LC_ALL=C.UTF-8

# The window manager and the tray on the display; a scenario that needs one fails on its own
# when it is missing.
cat >"$work/inner.sh" <<'INNER'
set -u
. "$HG_X_SESSION"
if [ -n "$HG_E2E_WM" ]; then
  x_session_wm "$1" "$HG_E2E_WM"
fi
if [ -n "$HG_E2E_TRAY" ]; then
  x_session_tray "$1/trayer.log" --edge bottom --align left --widthtype request --height 24
  # For a scenario whose tray goes away (tray-gone.sh).
  export HG_E2E_TRAYER_PID=$_x_tray_pid
fi
cd "$1/app" && shift
"$@"
rc=$?
x_session_stop
exit $rc
INNER

set +e
x_session_run 1280x800x24 "${wrap[@]}" bash "$work/inner.sh" "$work" \
  "$sim" --program "$work/app/hangguard" --scenario "$scenario" --log "$artifacts/reports.log" \
  --artifacts "$artifacts" "${args[@]}" 2>"$work/stderr"
rc=$?
set -e
cat "$work/stderr" >&2
cp "$work/app/HG.ini" "$artifacts/HG.ini" 2>/dev/null || true
cp "$work/notifications.log" "$artifacts/notifications.log" 2>/dev/null || true

if [ -n "$fails" ]; then
  if [ "$rc" -eq 0 ]; then
    echo "FAIL: the scenario was expected to fail"
    exit 1
  fi
  if ! grep -Eq "$fails" "$work/stderr"; then
    echo "FAIL: the simulator's message does not match: $fails"
    exit 1
  fi
  echo "failed as expected (exit $rc)"
  exit 0
fi
scenario_verdict "$rc" "$work/app" "$artifacts" "${afters[@]}"
