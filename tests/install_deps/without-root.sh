#!/usr/bin/env bash
# install-deps.sh run as an ordinary user: without sudo it says in one line that it needs root
# or sudo and which packages it would install, and stops with a failure; with sudo it installs
# through it. Every package counts as missing; apt-get and sudo only record their calls.
set -u
script=$1
. "$(dirname "$0")/../support/test-script.sh"
work_dir without-root
check() { expect "$1" "$2" && echo "ok: $1"; }

bin="$work/bin"
mkdir -p "$bin"
for tool in bash grep cat; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
printf '#!/bin/bash\n[ "$1" = -u ] && echo 1000 || echo "uid=1000(user) gid=1000(user)"\n' >"$bin/id"
printf '#!/bin/bash\nexit 1\n' >"$bin/dpkg-query"
printf '#!/bin/bash\necho "apt-get $*" >>"%s/calls"\n' "$work" >"$bin/apt-get"
chmod +x "$bin"/id "$bin"/dpkg-query "$bin"/apt-get

run() { # run <PATH> <args...>: stdout+stderr to $work/out, exit code to $work/rc
  rm -f "$work/calls"
  PATH="$1" bash "$script" "${@:2}" >"$work/out" 2>&1
  echo $? >"$work/rc"
}

run "$bin"
out=$(cat "$work/out")
check "without root or sudo it fails" '[ "$(cat "$work/rc")" -ne 0 ]'
check "with one line" '[ "$(wc -l <"$work/out")" -eq 1 ]'
check "that says it needs root or sudo" 'grep -q "needs root or sudo" <<<"$out"'
check "and names the packages it would install" \
  'grep -qw cmake <<<"$out" && grep -qw umockdev <<<"$out" && grep -qw lintian <<<"$out"'
check "and calls no apt-get" '[ ! -e "$work/calls" ]'

run "$bin" --run
out=$(cat "$work/out")
check "--run names only what building and running need" \
  'grep -q "needs root or sudo" <<<"$out" && grep -qw cmake <<<"$out" && ! grep -qw umockdev <<<"$out"'

printf '#!/bin/bash\necho "sudo $*" >>"%s/calls"\nexec "$@"\n' "$work" >"$bin/sudo"
chmod +x "$bin/sudo"
run "$bin"
check "with sudo it installs through sudo" \
  '[ "$(cat "$work/rc")" -eq 0 ] && grep -q "^sudo apt-get install .* cmake " "$work/calls" &&
   grep -q "^apt-get install .* umockdev " "$work/calls"'
failed && { echo "--- last output:"; cat "$work/out"; cat "$work/calls" 2>/dev/null; }
finish
