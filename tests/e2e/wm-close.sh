#!/usr/bin/env bash
# The program's main window under a window manager.
#   wm-close.sh shown|hidden   wait (up to 30 s) until it is mapped / no longer mapped
#   wm-close.sh close          ask the window manager to close it (_NET_CLOSE_WINDOW)
#   wm-close.sh alt-f4         focus it and press Alt+F4
set -u
# The managed main window: the one the window manager put its allowed actions on.
window() {
  for w in $(xdotool search --name '^HangGuard$' 2>/dev/null); do
    if xprop -id "$w" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q '_NET_WM_ACTION'; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
mapped() {
  local w
  w=$(window) || return 1
  xwininfo -id "$w" | grep -q 'Map State: IsViewable'
}
for _ in $(seq 300); do
  case $1 in
    shown) mapped && exit 0 ;;
    hidden) mapped || exit 0 ;;
    close) wmctrl -F -c HangGuard && exit 0 ;;
    alt-f4)
      w=$(window) && xdotool windowactivate --sync "$w" key --clearmodifiers alt+F4 && exit 0 ;;
  esac
  sleep 0.1
done
echo "wm-close.sh $1: not done within 30 s" >&2
xwininfo -root -tree >&2
exit 1
