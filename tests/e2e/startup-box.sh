#!/usr/bin/env bash
# The program's error box and main window on the X display, for "run" lines of a scenario.
#   startup-box.sh wait-box     the error box is shown (within 20 s) and the main window is not
#   startup-box.sh ok           answers the error box with Return
#   startup-box.sh term         sends SIGTERM to the process that shows the error box
#   startup-box.sh wait-main    the main window is shown (within 20 s) and no error box is
# Both windows are titled "HangGuard"; the box is the one of the dialog type.
set -uo pipefail

# Visible windows titled HangGuard of the given type (DIALOG or NORMAL), one id a line.
windows() {
  local w
  for w in $(xdotool search --onlyvisible --name '^HangGuard$' 2>/dev/null); do
    if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "= _NET_WM_WINDOW_TYPE_$1"; then
      echo "$w"
    fi
  done
}

# Waits until the windows of type $1 are shown and those of type $2 are not.
wait_for() {
  for _ in $(seq 200); do
    if [ -n "$(windows "$1")" ] && [ -z "$(windows "$2")" ]; then
      return 0
    fi
    sleep 0.1
  done
  echo "startup-box.sh: no $1 window alone (shown: $(windows "$1" | wc -l) $1," \
    "$(windows "$2" | wc -l) $2)" >&2
  return 1
}

box() {
  local w
  w=$(windows DIALOG | head -n 1)
  [ -n "$w" ] || { echo "startup-box.sh: no error box" >&2; exit 1; }
  echo "$w"
}

case ${1:-} in
  wait-box) wait_for DIALOG NORMAL ;;
  wait-main) wait_for NORMAL DIALOG ;;
  ok)
    w=$(box)
    xdotool windowfocus --sync "$w" && xdotool key Return ;;
  term)
    w=$(box)
    pid=$(xdotool getwindowpid "$w") || exit 1
    kill -TERM "$pid" ;;
  *) echo "usage: startup-box.sh wait-box|ok|term|wait-main" >&2; exit 2 ;;
esac
