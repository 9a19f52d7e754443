#!/usr/bin/env bash
# The real binary answers --version and --help and exits 0 where no display exists; any other
# argument still goes on to the window start, which needs a display.
#   command-line.sh BINARY SOURCE_DIR
set -uo pipefail
binary=$1 src=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/hg-cli.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
fail() { echo "FAIL: $*"; exit 1; }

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

# Other arguments are not the program's: it goes on to start its window and, without a
# display, ends with the framework's platform message as before.
for arg in "" "--versions" "-version" "help" "--"; do
    run $arg
    rc=$?
    [ "$rc" -ne 0 ] || fail "'$arg' exited 0 without a display"
    grep -q "platform plugin" "$work/err" || { cat "$work/err"; fail "'$arg': no platform message"; }
    [ ! -s "$work/out" ] || { cat "$work/out"; fail "'$arg' printed on stdout"; }
    echo "ok: '$arg' still starts the window"
done
echo PASS
