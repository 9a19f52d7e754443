#!/usr/bin/env bash
# Draws dark-theme.png: the program's settings page under Breeze Dark's colours (a kdeglobals as
# Plasma writes it), on Xvfb with openbox. Usage: dark-theme.sh <hangguard binary>
set -u
binary=$(realpath "$1")
out=$(cd "$(dirname "$0")" && pwd)/dark-theme.png
if [ "${2:-}" != "--inside" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" bash "$0" "$1" --inside
fi
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$work/config" "$work/run" "$work/app"
chmod 700 "$work/run"
cp "$binary" "$work/app/hangguard"
cat >"$work/config/kdeglobals" <<'INI'
[General]
ColorScheme=BreezeDark

[Colors:Window]
BackgroundNormal=32,35,38
ForegroundNormal=252,252,252
ForegroundInactive=161,169,177

[Colors:View]
BackgroundNormal=20,22,24
ForegroundNormal=252,252,252

[Colors:Button]
BackgroundNormal=41,44,48
ForegroundNormal=252,252,252

[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252

[Colors:Tooltip]
BackgroundNormal=41,44,48
ForegroundNormal=252,252,252
INI
openbox >/dev/null 2>&1 &
(cd "$work/app" && HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run \
  XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 DBUS_SESSION_BUS_ADDRESS=disabled: \
  QT_QPA_PLATFORM=xcb ./hangguard >"$work/log" 2>&1) &
for _ in $(seq 300); do
  id=$(xdotool search --onlyvisible --name '^HangGuard$' 2>/dev/null | head -n 1) && [ -n "$id" ] && break
  sleep 0.1
done
[ -n "$id" ] || { cat "$work/log"; exit 1; }
# The program bar's header, then its "Настройки".
xdotool mousemove --window "$id" 140 15 click 1
sleep 1
xdotool mousemove --window "$id" 47 86 click 1
sleep 1
import -window "$id" "$out"
