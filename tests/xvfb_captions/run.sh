#!/usr/bin/env bash
# Runs the test program on an Xvfb display with trayer as the tray host.
# Usage: run.sh <test binary>
set -u
if [ "${1:-}" != "--inside" ]; then
    if ! command -v Xvfb >/dev/null || ! command -v xvfb-run >/dev/null; then
        echo "Xvfb is not installed: skipped"
        exit 77
    fi
    for tool in trayer xwininfo xprop xdotool; do
        if ! command -v "$tool" >/dev/null; then
            echo "missing $tool (scripts/install-deps.sh installs it)"
            exit 1
        fi
    done
    exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" --inside "$1"
fi
# A fresh display can refuse a client for a moment on a busy machine ("cannot open display"
# while the server is up): a trayer that ended is started again.
start_tray() {
    trayer --edge top --align right --widthtype pixel --width 120 --heighttype pixel --height 24 \
        --SetDockType true --transparent false >/dev/null 2>&1 &
    tray=$!
}
start_tray
trap 'kill $tray 2>/dev/null; wait 2>/dev/null' EXIT
for _ in $(seq 1 300); do
    xwininfo -root -tree | grep -q '"panel"' && break
    kill -0 "$tray" 2>/dev/null || start_tray
    sleep 0.1
done
QT_QPA_PLATFORM=xcb "$2"
