#!/usr/bin/env bash
# Runs the test program on an Xvfb display with trayer as the tray host.
# Usage: run.sh <test binary>
set -u
# shellcheck source=../support/x-session.sh
. "$(dirname "$0")/../support/x-session.sh"
if [ "${1:-}" != "--inside" ]; then
    x_session_need trayer xwininfo xprop xdotool
    x_session_run 1280x800x24 "$0" --inside "$1"
    exit
fi
at_exit x_session_stop
# Without its panel the tests that need the tray say so themselves.
x_session_tray /dev/null >/dev/null
QT_QPA_PLATFORM=xcb "$2"
