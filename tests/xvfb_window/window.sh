#!/usr/bin/env bash
# The real program binary under Xvfb with a system tray: the window appears at its size, the tray
# holds its icon, the sidebar's Cyrillic captions are drawn. Writes a screenshot of the start.
# Usage: window.sh <hangguard binary> <artifact folder>
set -u
# shellcheck source=../support/x-session.sh
. "$(dirname "$0")/../support/x-session.sh"

if [ "${1:-}" != "--inside" ]; then
    x_session_need trayer xwininfo import convert
    x_session_run 1280x800x24 "$0" --inside "$1" "$2"
    exit
fi
binary=$2
artifacts=$3

mkdir -p "$artifacts"
# The program alone in an empty folder, as a user would start it; HG.ini is written beside it.
x_session_work "$binary"

x_session_tray "$work/trayer.log" || fail "no tray"
panel=$(xwininfo -root -tree | grep '"panel"' | awk '{print $1}' | head -1)
# The windows inside trayer's panel; an embedded icon adds its own.
panel_windows() { xwininfo -tree -id "$panel" | grep -cE '^ +0x'; }
empty_panel=$(panel_windows)

(cd "$work" && QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" ./hangguard >"$work/hangguard.log" 2>&1) &
pids+=($!)

window_id() { xwininfo -root -tree | grep '"HangGuard"' | grep -E '953x529' | awk '{print $1}' | head -1; }
x_wait_for sh -c "xwininfo -root -tree | grep '\"HangGuard\"' | grep -q 953x529" ||
    { xwininfo -root -tree; cat "$work/hangguard.log"; fail "no HangGuard window of 953x529"; }
id=$(window_id)
info=$(xwininfo -id "$id")
echo "$info"
echo "$info" | grep -q "Width: 953" || fail "window width"
echo "$info" | grep -q "Height: 529" || fail "window height"
echo "$info" | grep -q "Map State: IsViewable" || fail "window not shown"

# The tray icon is embedded in trayer's panel: the panel gains windows once it is there.
tray_icon() { [ "$(panel_windows)" -gt "$empty_panel" ]; }
x_wait_for tray_icon || { xwininfo -root -tree; cat "$work/hangguard.log"; fail "no icon in the tray"; }

# The window's place on the screen, then the sidebar captions' strip inside it (the program
# bar's header, 4 px below the top of the sidebar).
x=$(echo "$info" | awk '/Absolute upper-left X/{print $4}')
y=$(echo "$info" | awk '/Absolute upper-left Y/{print $4}')
colours() { convert "$artifacts/xvfb-start.png" -crop "$1" +repage -format %k info:; }
# Mapped is not yet painted: screenshots until the captions, the banner and the map are drawn
# (a busy machine takes its time), or the cap.
drawn() {
    import -window root "$artifacts/xvfb-start.png" || return 1
    caption=$(colours "200x18+$((x + 32))+$((y + 8))")
    banner=$(colours "600x150+$((x + 300))+$((y + 10))")
    map=$(colours "600x250+$((x + 300))+$((y + 200))")
    [ "$caption" -gt 8 ] && [ "$banner" -gt 16 ] && [ "$map" -gt 8 ]
}
x_wait_for drawn
echo "screenshot: $artifacts/xvfb-start.png"
echo "colours in the caption strip: $caption"
[ "$caption" -gt 8 ] || fail "the sidebar captions are not drawn (font without Cyrillic?)"
# The banner and the map are drawn too.
echo "colours in banner: $banner, map: $map"
[ "$banner" -gt 16 ] || fail "banner"
[ "$map" -gt 8 ] || fail "map"
echo "PASS"
