# shellcheck shell=bash
# An X display of the test's own, with a window manager and a system tray on it, for the shell
# tests that run the real program under X. Sourced (bash):
#   x_session_need [--skip] TOOL...  exit 77 without Xvfb; without a TOOL exit 1 (77 with --skip)
#   x_session_run SCREEN CMD...      CMD on a fresh Xvfb (SCREEN like 1280x800x24); CMD's status
#   x_session_wm DIR [WM]            WM (openbox) with HOME=DIR, once it manages the screen
#   x_session_tray LOG [ARG...]      trayer (ARGs instead of a 120 x 24 panel top right), once
#                                    its panel is up
#   x_session_stop                   ends what x_session_wm and x_session_tray started
#   x_managed_window NAME            the id of the window of that name (a regular expression)
#                                    that the window manager manages; fails while there is none
#   x_wait_for CMD...                CMD until it succeeds, at most 30 s
# On a busy machine a display that has just come up can refuse a client for a moment ("cannot
# open display" while the server is up): a window manager or tray that ended before it showed is
# started again.

# shellcheck source=test-script.sh
. "$(dirname "${BASH_SOURCE[0]}")/test-script.sh"

x_session_pids=()

x_session_need() {
  local code=1 tool
  if [ "${1:-}" = --skip ]; then
    code=77
    shift
  fi
  if ! command -v Xvfb >/dev/null || ! command -v xvfb-run >/dev/null; then
    skip "Xvfb is not installed (bash scripts/install-deps.sh)"
  fi
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "missing $tool (bash scripts/install-deps.sh installs it)"
      exit "$code"
    fi
  done
}

# xvfb-run -a can lose the race for a display number to another X server starting at the same
# moment: then CMD never ran, and it is tried again. CMD's own status is kept apart from
# xvfb-run's, which is 1 when CMD ended the X server.
x_session_run() {
  local screen=$1 marks rc=1 attempt
  shift
  marks=$(mktemp -d "${TMPDIR:-/tmp}/hg-x.XXXXXX")
  for attempt in 1 2 3; do
    # shellcheck disable=SC2016
    xvfb-run -a -s "-screen 0 $screen -nolisten tcp" \
      bash -c ': >"$0/started"; "$@"; rc=$?; echo "$rc" >"$0/rc"; exit "$rc"' "$marks" "$@"
    rc=$?
    [ -e "$marks/rc" ] && rc=$(cat "$marks/rc")
    [ -e "$marks/started" ] && break
    echo "Xvfb did not start (attempt $attempt)" >&2
    sleep "$attempt"
  done
  rm -rf "$marks"
  return "$rc"
}

x_wait_for() {
  local _
  for _ in $(seq 1 300); do
    if "$@"; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

_x_wm_start() {
  HOME=$_x_wm_home "$_x_wm" --sm-disable >>"$_x_wm_home/wm.log" 2>&1 &
  _x_wm_pid=$!
  x_session_pids+=("$_x_wm_pid")
}
_x_wm_up() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
  kill -0 "$_x_wm_pid" 2>/dev/null || _x_wm_start
  return 1
}
x_session_wm() {
  _x_wm_home=$1 _x_wm=${2:-openbox}
  _x_wm_start
  x_wait_for _x_wm_up && return 0
  echo "$_x_wm did not start on $DISPLAY:"
  cat "$_x_wm_home/wm.log"
  return 1
}

_x_tray_start() {
  trayer "${_x_tray_args[@]}" >>"$_x_tray_log" 2>&1 &
  _x_tray_pid=$!
  x_session_pids+=("$_x_tray_pid")
}
_x_tray_up() {
  xwininfo -root -tree 2>/dev/null | grep -q '"panel"' && return 0
  kill -0 "$_x_tray_pid" 2>/dev/null || _x_tray_start
  return 1
}
x_session_tray() {
  _x_tray_log=$1
  shift
  _x_tray_args=("$@")
  if [ ${#_x_tray_args[@]} -eq 0 ]; then
    _x_tray_args=(--edge top --align right --widthtype pixel --width 120 --heighttype pixel
      --height 24 --SetDockType true --transparent false)
  fi
  _x_tray_start
  x_wait_for _x_tray_up && return 0
  echo "trayer did not start on $DISPLAY:"
  cat "$_x_tray_log"
  xwininfo -root -tree 2>/dev/null
  return 1
}

x_session_stop() {
  local pid
  for pid in "${x_session_pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  x_session_pids=()
  return 0
}

# Managed: the window manager put its allowed actions on it (a client has more windows of the
# name than the one it shows).
x_managed_window() {
  local w
  for w in $(xdotool search --name "$1" 2>/dev/null); do
    if xprop -id "$w" _NET_WM_ALLOWED_ACTIONS 2>/dev/null | grep -q '_NET_WM_ACTION'; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

# The window tests' own start inside the session: a work folder with the program copied alone
# into it ($work/hangguard), the pids of what the test starts ($pids), and one cleanup at the exit
# that stops them and the session's helpers (the folder goes with test-script.sh's exit).
x_session_work() {
  work_dir x-window
  pids=()
  _x_work_cleanup() {
    local p
    for p in "${pids[@]}"; do
      kill "$p" 2>/dev/null
    done
    x_session_stop
    wait 2>/dev/null
  }
  at_exit _x_work_cleanup
  cp "$1" "$work/hangguard"
}
