#!/usr/bin/env bash
# The real program with QT_SCALE_FACTOR=2 on a 1280 x 1024 Xvfb screen under openbox: the
# window (953 x 529, so 1906 x 1058 pixels) is shrunk to the screen and placed on it, title bar
# included, rather than running off its right and bottom edges. Skipped (77) without Xvfb.
# Usage: small-screen.sh <hangguard binary> <artifact folder>
set -u
# shellcheck source=../support/x-session.sh
. "$(dirname "$0")/../support/x-session.sh"

if [ "${1:-}" != "--inside" ]; then
    x_session_need openbox xprop xwininfo xdotool import
    x_session_run 1280x1024x24 "$0" --inside "$1" "$2"
    exit
fi
binary=$2
artifacts=$3

mkdir -p "$artifacts"
# The program alone in an empty folder, as a user would start it; HG.ini is written beside it.
x_session_work "$binary"
mkdir -m 0700 "$work/run"

x_session_wm "$work" || fail "openbox did not start"

(cd "$work" && QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=2 XDG_RUNTIME_DIR="$work/run" HOME="$work" \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent ./hangguard >"$work/hangguard.log" 2>&1) &
pids+=($!)

# The main window among the program's windows of that name: the one openbox manages.
x_wait_for x_managed_window '^HangGuard$' >/dev/null ||
    { cat "$work/hangguard.log"; fail "no HangGuard window managed by openbox"; }
id=$(x_managed_window '^HangGuard$')

# The frame: the window's own box grown by openbox's frame extents.
on_screen() {
    local info x y w h extents l r t b
    info=$(xwininfo -id "$id")
    x=$(awk '/Absolute upper-left X:/{print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y:/{print $4}' <<<"$info")
    w=$(awk '/Width:/{print $2}' <<<"$info")
    h=$(awk '/Height:/{print $2}' <<<"$info")
    extents=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
    IFS=, read -r l r t b <<<"${extents:-0,0,0,0}"
    frame="$((x - l)),$((y - t)) $((w + l + r))x$((h + t + b))"
    [ $((x - l)) -ge 0 ] && [ $((y - t)) -ge 0 ] &&
        [ $((x + w + r)) -le 1280 ] && [ $((y + h + b)) -le 1024 ] && [ "$w" -lt 1906 ]
}
if ! x_wait_for on_screen; then
    xwininfo -id "$id"
    xprop -id "$id" WM_NORMAL_HINTS _NET_FRAME_EXTENTS
    fail "the window is not on the 1280x1024 screen: frame $frame"
fi
echo "frame on the screen: $frame"
import -window root "$artifacts/small-screen.png" 2>/dev/null || true
echo "PASS"
