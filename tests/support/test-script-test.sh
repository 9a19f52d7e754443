#!/usr/bin/env bash
# The scripts' helper itself: what fail, expect, note_fail and skip say and how each ends the
# script, and that the work folder and the at_exit commands are gone after every kind of end.
set -u
lib="$(realpath "$(dirname "$0")")/test-script.sh"
top=$(mktemp -d "${TMPDIR:-/tmp}/hg-script-test.XXXXXX")
trap 'rm -rf "$top"' EXIT
bad=0
case_() { # NAME WANT-STATUS WANT-OUTPUT(grep -x, one line) BODY
  local name=$1 want=$2 line=$3 body=$4 out rc
  out=$(cd "$top" && TMPDIR=$top bash -c ". '$lib'; work_dir t; echo \"\$work\" >'$top/$name.work'
at_exit 'echo bye >\"$top/$name.bye\"'
$body" 2>&1)
  rc=$?
  [ "$rc" -eq "$want" ] || { echo "FAIL: $name: status $rc, not $want: $out"; bad=1; }
  grep -qx -- "$line" <<<"$out" || { echo "FAIL: $name: no line '$line' in: $out"; bad=1; }
  [ -s "$top/$name.work" ] && [ ! -e "$(cat "$top/$name.work")" ] ||
    { echo "FAIL: $name: the work folder stayed"; bad=1; }
  [ "$(cat "$top/$name.bye" 2>/dev/null)" = bye ] || { echo "FAIL: $name: at_exit did not run"; bad=1; }
}
case_ passes 0 "done" 'expect "true holds" "true"; echo done; finish'
case_ expect-goes-on 1 "FAIL: one fails" 'expect "one fails" "[ 1 -eq 2 ]"; echo "went on"; finish'
case_ expect-sees-status 1 "FAIL: the status before" 'false; expect "the status before" "[ \$? -eq 0 ]"; finish'
case_ note-fail 1 "FAIL: noted" 'note_fail noted; failed && echo "is failed"; finish'
case_ fail-stops 1 "FAIL: stops here" 'on_fail() { echo "the log"; }; fail stops here; echo "went on"'
case_ fail-shows 1 "the log" 'on_fail() { echo "the log"; }; fail stops here'
case_ fail-showing 1 "the file's words" 'echo "the file'"'"'s words" >"$work/log"; fail_showing "$work/log" why; echo "went on"'
case_ skip 77 "SKIP: not here" 'skip not here; echo "went on"'
case_ plain-exit 3 "three" 'echo three; exit 3'
out=$(cd "$top" && TMPDIR=$top bash -c ". '$lib'; expect x true; fail stop; echo after" 2>&1)
grep -q after <<<"$out" && { echo "FAIL: fail went on"; bad=1; }
[ "$bad" -eq 0 ] && echo "the scripts' helper holds"
exit "$bad"
