#!/usr/bin/env bash
# Where no session bus runs, the program must not autolaunch one: libdbus would start a
# dbus-launch/dbus-daemon pair that outlives it. Where the user's bus socket exists
# ($XDG_RUNTIME_DIR/bus), the program still connects to it.
#   no-session-bus.sh BINARY
set -uo pipefail
binary=$1
. "$(dirname "$0")/../support/test-script.sh"

if [ "${2:-}" != "--inside" ]; then
    for tool in xvfb-run xwininfo dbus-daemon gdbus; do
        if ! command -v "$tool" >/dev/null; then
            skip "$tool is not installed (bash scripts/install-deps.sh)"
        fi
    done
    exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash "$0" "$binary" --inside
fi

work_dir bus
# Every process started from this run carries the marker in its environment, daemons too.
marker="HG_BUS_TEST=$$-$RANDOM"
pids=()
marked_daemons() {
    local p
    for p in /proc/[0-9]*; do
        case $(cat "$p/comm" 2>/dev/null) in
            dbus-launch | dbus-daemon) ;;
            *) continue ;;
        esac
        if tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "$marker"; then
            echo "${p#/proc/}"
        fi
    done
}
cleanup() {
    for p in "${pids[@]}" $(marked_daemons); do
        kill "$p" 2>/dev/null
    done
    wait 2>/dev/null
}
at_exit cleanup
on_fail() { cat "$work/hangguard.log" 2>/dev/null; }
wait_for() {
    for _ in $(seq 1 300); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Starts the program alone in a fresh folder with its own runtime folder and home, no session
# bus address and no system bus; waits for its window. Sets $program.
start_program() {
    rm -rf "$work/app" "$work/home" && mkdir -p "$work/app" "$work/home"
    cp "$binary" "$work/app/hangguard"
    (cd "$work/app" && exec env -u DBUS_SESSION_BUS_ADDRESS -u QT_QPA_PLATFORM "$marker" \
        XDG_RUNTIME_DIR="$work/run" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus" \
        ./hangguard >"$work/hangguard.log" 2>&1) &
    program=$!
    pids+=("$program")
    wait_for sh -c 'xwininfo -root -tree | grep -q "\"HangGuard\""' || fail "no HangGuard window"
}

stop_program() {
    kill "$program" 2>/dev/null
    for _ in $(seq 1 300); do
        kill -0 "$program" 2>/dev/null || break
        sleep 0.1
    done
    ! kill -0 "$program" 2>/dev/null || fail "the program did not end"
    wait "$program" 2>/dev/null
}

# 1. No bus at all: the runtime folder holds no bus socket.
mkdir -m 700 "$work/run"
# libdbus autolaunches inside the first connection, which the tray's creation makes before the
# window is shown: by now a daemon would exist, and it outlives the program.
start_program
stop_program
leftover=$(marked_daemons)
if [ -n "$leftover" ]; then
    ps -o pid,ppid,args -p "$(echo $leftover | tr ' ' ',')"
    fail "a session bus was launched for the program"
fi
grep -i "autolaunch\|dbus-launch" "$work/hangguard.log" && fail "the log names an autolaunch"
echo "ok: no bus, no daemon left"

# 2. The user's bus socket exists: the program connects to that bus.
env "$marker" dbus-daemon --session --address="unix:path=$work/run/bus" --nofork --nopidfile \
    --print-address=3 3>"$work/bus-address" 2>"$work/bus.log" &
pids+=($!)
wait_for test -s "$work/bus-address" || fail "the test's bus did not start"
start_program
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/run/bus
connected() {
    local name
    for name in $(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
        -m org.freedesktop.DBus.ListNames | grep -o "':[0-9.]*'" | tr -d "'"); do
        gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null |
            grep -q "uint32 $program," && return 0
    done
    return 1
}
wait_for connected || fail "the program did not connect to the bus at \$XDG_RUNTIME_DIR/bus"
stop_program
echo "ok: the user's bus is used"
echo PASS
