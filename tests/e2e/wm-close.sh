#!/usr/bin/env bash
# The program's main window under a window manager.
#   wm-close.sh shown|hidden   wait (up to 30 s) until it is mapped / no longer mapped
#   wm-close.sh close          ask the window manager to close it (_NET_CLOSE_WINDOW)
#   wm-close.sh alt-f4         focus it and press Alt+F4 until it is no longer mapped (on a
#                              busy display the key can reach the window manager before the
#                              focus does, and openbox then drops it)
set -u
# run-e2e.sh's X session helper.
# shellcheck source=../support/x-session.sh
. "$HG_X_SESSION"
# The managed main window.
window() { x_managed_window '^HangGuard$'; }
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
      mapped || exit 0
      if w=$(window) && xdotool windowactivate --sync "$w" key --clearmodifiers alt+F4; then
        for _ in $(seq 30); do
          mapped || exit 0
          sleep 0.1
        done
      fi
      ;;
  esac
  sleep 0.1
done
echo "wm-close.sh $1: not done within 30 s" >&2
xwininfo -root -tree >&2
exit 1
