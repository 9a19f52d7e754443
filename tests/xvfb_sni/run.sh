#!/usr/bin/env bash
# Runs the test program on an Xvfb display (no XEmbed tray) with a session bus of its own.
# Usage: run.sh <test binary>
set -u
# shellcheck source=../support/x-session.sh
. "$(dirname "$0")/../support/x-session.sh"
if [ "${1:-}" != "--inside" ]; then
    x_session_need dbus-run-session
    x_session_run 1280x800x24 "$0" --inside "$1"
    exit
fi
QT_QPA_PLATFORM=xcb dbus-run-session -- "$2"
