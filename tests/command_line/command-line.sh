#!/usr/bin/env bash
# The real binary answers --version and --help and exits 0 where no display exists; any other
# argument still goes on to the window start, which needs a display: without one it says so.
#   command-line.sh BINARY SOURCE_DIR
set -uo pipefail
binary=$1 src=$2
. "$(dirname "$0")/../support/test-script.sh"
work_dir cli
mkdir -m 700 "$work/run"

# The version is the one of debian/changelog's latest entry (without an epoch).
version=$(sed -n '1s/^[^ ]* (\([0-9]*:\)\{0,1\}\([^)]*\)).*/\2/p' "$src/debian/changelog")
[ -n "$version" ] || fail "no version found in debian/changelog"

# No display of any kind, no platform chosen, a private home: nothing for Qt to start on.
run() {
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS \
        HOME="$work" XDG_RUNTIME_DIR="$work/run" timeout 30 "$binary" "$@" >"$work/out" 2>"$work/err")
}

# argument | expected first line of stdout
cases=(
    "--version|hangguard $version"
    "--help|Usage: hangguard [--help | --version]"
)
for c in "${cases[@]}"; do
    arg=${c%%|*} first=${c#*|}
    run "$arg"
    rc=$?
    [ "$rc" -eq 0 ] || { cat "$work/err"; fail "$arg: exit $rc"; }
    [ "$(head -n 1 "$work/out")" = "$first" ] || { cat "$work/out"; fail "$arg: first line"; }
    [ ! -s "$work/err" ] || { cat "$work/err"; fail "$arg: wrote to stderr"; }
    [ ! -e "$work/HG.ini" ] || fail "$arg: wrote HG.ini"
    echo "ok: $arg"
done
[ "$(wc -l <"$work/out")" -gt 5 ] || fail "--help is too short"
grep -q -- "--version" "$work/out" || fail "--help does not name --version"

# Other arguments are not the program's: it goes on to start its window, and without any
# display it says so in one line that names the service, ends with a non-zero status and no
# core dump (Qt's own platform failure would abort).
for arg in "" "--versions" "-version" "help" "--"; do
    run $arg
    rc=$?
    [ "$rc" -ne 0 ] || fail "'$arg' exited 0 without a display"
    [ "$rc" -lt 128 ] || { cat "$work/err"; fail "'$arg' ended by signal $((rc - 128))"; }
    [ "$(wc -l <"$work/err")" -eq 1 ] || { cat "$work/err"; fail "'$arg': not one line"; }
    grep -q "no display found" "$work/err" || { cat "$work/err"; fail "'$arg': no display line"; }
    grep -q "hangguardd" "$work/err" || { cat "$work/err"; fail "'$arg': the service not named"; }
    [ ! -s "$work/out" ] || { cat "$work/out"; fail "'$arg' printed on stdout"; }
    [ ! -e "$work/HG.ini" ] || fail "'$arg': wrote HG.ini"
    echo "ok: '$arg' says there is no display"
done

# A display that is named but not there: Qt's platform failure, then the same advice, a
# non-zero status and no core dump.
(cd "$work" && env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS \
    DISPLAY=:65000 HOME="$work" XDG_RUNTIME_DIR="$work/run" timeout 30 "$binary" \
    >"$work/out" 2>"$work/err")
rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -lt 128 ] || { cat "$work/err"; fail "unreachable display: exit $rc"; }
grep -q "hangguardd" "$work/err" || { cat "$work/err"; fail "unreachable display: the service not named"; }
echo "ok: an unreachable display ends with $rc"

# WAYLAND_DISPLAY alone is a display too: Qt is left to try it (and here fails to reach it), never
# "no display found".
(cd "$work" && env -u DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS \
    WAYLAND_DISPLAY=hg-no-such-wayland HOME="$work" XDG_RUNTIME_DIR="$work/run" timeout 30 \
    "$binary" >"$work/out" 2>"$work/err")
rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -lt 128 ] || { cat "$work/err"; fail "unreachable wayland: exit $rc"; }
if grep -q "no display found" "$work/err"; then
    cat "$work/err"
    fail "WAYLAND_DISPLAY was taken for no display"
fi
grep -q "the display can't be reached" "$work/err" ||
    { cat "$work/err"; fail "unreachable wayland: not told as a display that can't be reached"; }
echo "ok: WAYLAND_DISPLAY alone goes on to Qt ($rc)"

# A platform chosen explicitly is left to Qt: the offscreen one starts without any display.
(cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=offscreen \
    HOME="$work" XDG_RUNTIME_DIR="$work/run" timeout 3 "$binary" >"$work/out" 2>"$work/err")
rc=$?
[ "$rc" -eq 124 ] || { cat "$work/err"; fail "offscreen: exit $rc, expected to run until timeout"; }
echo "ok: QT_QPA_PLATFORM=offscreen starts without a display"

# Its log into a pipe nobody reads any more (a terminal's "| tee" closed): the program goes on
# instead of being ended by SIGPIPE at its next line.
closed_stderr() {
    python3 -c 'import os, subprocess, sys
r, w = os.pipe()
os.close(r)
sys.exit(subprocess.run(sys.argv[1:], stderr=w).returncode % 256)' "$@"
}
(cd "$work" && closed_stderr env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    QT_QPA_PLATFORM=offscreen HOME="$work" XDG_RUNTIME_DIR="$work/run" timeout 3 "$binary" \
    >"$work/out")
rc=$?
[ "$rc" -eq 124 ] || fail "log to a closed pipe: exit $rc, expected to run until timeout"
echo "ok: a log into a closed pipe does not end the program"
echo PASS
