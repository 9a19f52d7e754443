#!/usr/bin/env bash
# Runs the test program on an Xvfb display (no XEmbed tray) with a session bus of its own.
# Usage: run.sh <test binary> [platform [theme]] [-- test arguments]
# A platform other than xcb with the gtk3 theme (which asks the bus for a StatusNotifierItem
# host, as Wayland's does) needs Xvfb only for GTK's own start; it is skipped (77) without the
# theme's plugin.
set -u
# shellcheck source=../support/x-session.sh
. "$(dirname "$0")/../support/x-session.sh"
if [ "${1:-}" != "--inside" ]; then
    x_session_need dbus-run-session
    x_session_run 1280x800x24 "$0" --inside "$@"
    exit
fi
shift
binary=$1
shift
platform=xcb
theme=
if [ $# -gt 0 ] && [ "$1" != -- ]; then
    platform=$1
    shift
fi
if [ $# -gt 0 ] && [ "$1" != -- ]; then
    theme=$1
    shift
fi
[ "${1:-}" = -- ] && shift
if [ -n "$theme" ]; then
    plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null)
    if ! ls "$plugins/platformthemes/"*"$theme"* >/dev/null 2>&1; then
        skip "the $theme platform theme is not installed (bash scripts/install-deps.sh)"
    fi
fi
# NO_AT_BRIDGE: GTK would start an accessibility bus on the test's session bus.
QT_QPA_PLATFORM=$platform QT_QPA_PLATFORMTHEME=$theme NO_AT_BRIDGE=1 \
    dbus-run-session -- "$binary" "$@"
