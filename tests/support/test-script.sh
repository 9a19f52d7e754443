# shellcheck shell=bash
# What the test scripts say and how they end, written once. Sourced (bash):
#   fail MESSAGE...        says "FAIL: MESSAGE", runs the script's on_fail if it has one
#                          (to show a log), and exits 1
#   fail_showing FILE MESSAGE...  says "FAIL: MESSAGE", then FILE (the log that tells why),
#                          and exits 1
#   expect MESSAGE EXPR    evaluates EXPR (first thing, so it may test $? of the command before
#                          it); when false says "FAIL: MESSAGE", and the script goes on, failed
#                          (returns 1 then, so that a caller may add to it)
#   note_fail MESSAGE...   says "FAIL: MESSAGE"; the script goes on, failed
#   failed                 true once an expect or a note_fail has failed
#   finish                 exits 1 if the script has failed, else 0
#   skip MESSAGE...        says "SKIP: MESSAGE" and exits 77 (the tests' SKIP_RETURN_CODE)
#   work_dir NAME [BASE]   $work: a new folder hg-NAME.XXXXXX under BASE ($TMPDIR), removed at
#                          the exit after the at_exit commands (kept, and named, with
#                          HG_KEEP_WORK set)
#   at_exit COMMAND        COMMAND (evaluated) at the exit, the latest first
# The exit runs through this file's trap: a script that sources it sets no EXIT trap itself.

_hg_failed=0
_hg_at_exit=()
_hg_work=

fail() {
  echo "FAIL: $*"
  if declare -F on_fail >/dev/null; then
    on_fail
  fi
  exit 1
}

fail_showing() {
  local file=$1
  shift
  echo "FAIL: $*"
  cat "$file" 2>/dev/null
  exit 1
}

expect() {
  if ! eval "$2"; then
    echo "FAIL: $1"
    _hg_failed=1
    return 1
  fi
}

note_fail() {
  echo "FAIL: $*"
  _hg_failed=1
}

failed() { [ "$_hg_failed" -ne 0 ]; }

finish() { exit "$_hg_failed"; }

skip() {
  echo "SKIP: $*"
  exit 77
}

work_dir() {
  work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/hg-$1.XXXXXX") || fail "no work folder for $1"
  _hg_work=$work
}

at_exit() { _hg_at_exit=("$1" "${_hg_at_exit[@]}"); }

_hg_exit() {
  local rc=$? c
  for c in "${_hg_at_exit[@]}"; do
    eval "$c" || true
  done
  if [ -n "$_hg_work" ]; then
    if [ -n "${HG_KEEP_WORK:-}" ]; then
      echo "kept $_hg_work"
    else
      rm -rf "$_hg_work"
    fi
  fi
  exit "$rc"
}
trap _hg_exit EXIT
