#!/usr/bin/env bash
# One version everywhere: debian/changelog's latest entry (the package's version) is what CMake
# generated into core/ProgramVersion.h, what both programs say to --version, what the service's
# metrics file says in hangguard_build_info, and what the manual pages and the metainfo built
# for installing carry. The window's caption is checked against the changelog by the window's
# own tests (tests/support/ChangelogVersion.h).
#   version-agrees.sh SOURCE_DIR BUILD_DIR HANGGUARD HANGGUARDD
set -u
src=$1 build=$2 gui=$3 service=$4
. "$(dirname "$0")/../support/test-script.sh"

# The changelog read here on its own (not as CMake reads it): "name (epoch:version) ..." on the
# first line, " -- who <mail>  Day, DD Mon YYYY ..." closing the entry.
changelog=$src/debian/changelog
version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$changelog")
version=${version#*:}
read -r day mon year < <(sed -n '/^ -- /{s/.*>  [A-Za-z]*, *\([0-9]*\) \([A-Za-z]*\) \([0-9]*\) .*/\1 \2 \3/p;q}' "$changelog")
if [ -z "$version" ] || [ -z "${year:-}" ]; then
  fail "no version and date in the latest entry of $changelog"
fi
month=$(LC_ALL=C date -u -d "$day $mon $year" '+%B %Y')
date=$(LC_ALL=C date -u -d "$day $mon $year" '+%F')
echo "debian/changelog: $version of $date"

header=$build/generated/core/ProgramVersion.h
grep -qxF "#define HG_PROGRAM_VERSION \"$version\"" "$header" ||
  note_fail "$header: $(grep HG_PROGRAM_VERSION "$header")"

work_dir version
pid=""
at_exit '[ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null'
mkdir -m 0700 "$work/run"

# Each program alone in an empty folder, with folders of its own and no buses.
for program in "$gui" "$service"; do
  name=$(basename "$program")
  mkdir "$work/$name"
  cp "$program" "$work/$name/"
  said=$(cd "$work/$name" && QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/run" HOME="$work" \
    DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=unix:path="$work/no-bus" \
    "./$name" --version 2>&1)
  [ "$said" = "$name $version" ] || note_fail "$name --version says: $said"
done

# The metrics file of a running service. Its feeder lock must not meet this machine's
# /run/hangguard: only in a private one (private-run.sh).
if [ "${HG_PRIVATE_RUN:-}" = 1 ]; then
  prom=$work/hangguard.prom
  (cd "$work/hangguardd" && DBUS_SYSTEM_BUS_ADDRESS=unix:path="$work/no-bus" \
    exec ./hangguardd --config "$work/hangguardd/HG.ini" --metrics-file "$prom") 2>"$work/service.log" &
  pid=$!
  for _ in $(seq 600); do
    grep -q '^hangguard_build_info' "$prom" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  info=$(grep '^hangguard_build_info' "$prom" 2>/dev/null)
  [ "$info" = "hangguard_build_info{version=\"$version\"} 1" ] ||
    { note_fail "the metrics file says: ${info:-no hangguard_build_info}"; cat "$work/service.log"; }
else
  echo "note: no /run/hangguard of the test's own; the metrics file is left out"
fi

# The pages and the metainfo as they are installed.
pages=("$build"/packaging/man/*.[1-8])
[ -e "${pages[0]}" ] || note_fail "no manual pages in $build/packaging/man"
for page in "${pages[@]}"; do
  for copy in "$page" "$page.gz"; do
    th=$(if [ "${copy%.gz}" = "$copy" ]; then cat "$copy"; else gzip -dc "$copy"; fi | grep -m1 '^\.TH ')
    grep -qF "\"$month\" \"HangGuard $version\"" <<<"$th" || note_fail "$(basename "$copy"): $th"
  done
done
metainfo=$build/packaging/io.github.hangguard.HangGuard.metainfo.xml
release=$(grep -o '<release [^>]*>' "$metainfo")
[ "$release" = "<release version=\"$version\" date=\"$date\"/>" ] || note_fail "metainfo: $release"

failed && exit 1
echo "ok: $version in the header, both programs, the metrics file, ${#pages[@]} pages and the metainfo"
