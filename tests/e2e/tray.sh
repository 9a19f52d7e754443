#!/usr/bin/env bash
# The program's tray icon in trayer's panel and the boxes the program opens (no window manager).
#   tray.sh close-program   right-click the icon and choose "Закрыть программу" (the second item)
#   tray.sh answer-yes      answer "Да" in the open confirmation box (its default is "Нет")
#   tray.sh answer-no       answer "Нет" in the open confirmation box
#   tray.sh icon-shown      wait until the program's icon is in trayer's panel
set -u
# The program's icon: the window embedded in trayer's panel (the only icon there), at least
# 8 pixels square; the panel's own 1x1 helper window is not it.
icon() {
  local panel
  panel=$(xwininfo -root -tree 2>/dev/null | grep -i '"panel"' | awk '{print $1}' | head -n 1)
  [ -n "$panel" ] || return 1
  xwininfo -tree -id "$panel" 2>/dev/null | grep -E '^ +0x' |
    awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, s, /[x+]/);
             if (s[1] >= 8 && s[2] >= 8) { print $1; exit } } }'
}
box() { xdotool search --onlyvisible --name '^Подтверждение$' 2>/dev/null | head -n 1; }
for _ in $(seq 300); do
  case $1 in
    close-program)
      i=$(icon)
      if [ -n "$i" ]; then
        xdotool mousemove --window "$i" 8 8 click 3 && sleep 0.5 && xdotool key Down Down Return
        # Done once the question is open; on a busy machine the menu may have come too late for
        # the keys: then again.
        for _ in $(seq 50); do
          [ -n "$(box)" ] && exit 0
          sleep 0.1
        done
      fi ;;
    answer-yes)
      b=$(box)
      if [ -n "$b" ]; then
        # The focus is on the default "Нет": one step back is "Да".
        xdotool windowfocus --sync "$b" && sleep 0.3 && xdotool key shift+Tab space && exit 0
      fi ;;
    icon-shown)
      [ -n "$(icon)" ] && exit 0 ;;
    answer-no)
      b=$(box)
      if [ -n "$b" ]; then
        xdotool windowfocus --sync "$b" && sleep 0.3 && xdotool key space && exit 0
      fi ;;
  esac
  sleep 0.1
done
echo "tray.sh $1: not done within 30 s" >&2
xwininfo -root -tree >&2
exit 1
