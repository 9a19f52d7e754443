#!/usr/bin/env bash
# The real program under Xvfb with openbox, a window manager that honours size hints and draws
# title buttons: the window's hints fix its size, openbox offers neither maximize nor resize,
# and a resize request leaves the window as it was. Skipped (77) where Xvfb is not installed.
# Usage: fixed-size.sh <hangguard binary>
set -u
# shellcheck source=../support/x-session.sh
. "$(dirname "$0")/../support/x-session.sh"

if [ "${1:-}" != "--inside" ]; then
    x_session_need openbox xprop xwininfo xdotool xmessage
    x_session_run 1280x800x24 "$0" --inside "$1"
    exit
fi
binary=$2

# The program alone in an empty folder, as a user would start it; HG.ini is written beside it.
x_session_work "$binary"
mkdir -m 0700 "$work/run"

x_session_wm "$work" || fail "openbox did not start"

(cd "$work" && QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/run" HOME="$work" \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent ./hangguard >"$work/hangguard.log" 2>&1) &
pids+=($!)

# The main window among the program's windows of that name: the one openbox manages.
x_wait_for x_managed_window '^HangGuard$' >/dev/null ||
    { cat "$work/hangguard.log"; fail "no HangGuard window managed by openbox"; }
id=$(x_managed_window '^HangGuard$')

hints=$(xprop -id "$id" WM_NORMAL_HINTS)
echo "$hints"
echo "$hints" | grep -q "program specified minimum size: 953 by 529" || fail "minimum size hint"
echo "$hints" | grep -q "program specified maximum size: 953 by 529" || fail "maximum size hint"

actions=$(xprop -id "$id" _NET_WM_ALLOWED_ACTIONS)
echo "$actions"
for action in _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT _NET_WM_ACTION_RESIZE; do
    echo "$actions" | grep -q "$action" && fail "openbox offers $action"
done
echo "$actions" | grep -q _NET_WM_ACTION_MINIMIZE || fail "no minimize"

size() { xwininfo -id "$id" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
[ "$(size)" = "953x529" ] || fail "window size $(size)"

# Ask for a smaller and a larger size, then resize a probe window: once openbox has handled the
# probe's request it has handled ours, which came first.
xmessage -title probe -geometry 200x100+0+0 probe >/dev/null 2>&1 &
pids+=($!)
probe_id() { xdotool search --name '^probe$' 2>/dev/null | head -1; }
x_wait_for sh -c "xdotool search --name '^probe$' >/dev/null 2>&1" || fail "no probe window"
probe=$(probe_id)
for request in "600 400" "1200 780"; do
    # shellcheck disable=SC2086
    xdotool windowsize "$id" $request
    xdotool windowsize --sync "$probe" 300 $((150 + ${request%% *} / 10)) || fail "probe resize"
    [ "$(size)" = "953x529" ] || fail "after a request for $request the window is $(size)"
done
echo "PASS"
