#!/usr/bin/env bash
# Runs one face-neutral scenario against one face: the same device bytes are expected from the
# desktop program and from the service.
#   run-conformance.sh desktop|service SIM PROGRAM SCENARIO ARTIFACTS
# The scenario is in the simulator's language, device steps only (no click, screenshot or run);
# header lines: "#! args ..." (for hangguard-sim), "#! ini FILE" (HG.ini beside the scenario),
# "#! after CHECK" (a shell check in the settings folder afterwards). A line "@NAME" is replaced
# by the face's lines of faces.txt, the one list of the places where the faces rightly differ.
#   desktop: hangguard, copied alone into an empty folder with its HG.ini, under Xvfb with a tray
#            (tests/e2e/run-e2e.sh).
#   service: hangguardd, copied alone into an empty folder, "--config" an HG.ini in a folder of
#            its own, in a /run/hangguard of the test's own (private-run.sh), no system bus.
# Exit 77 (skipped) when a tool or the private /run/hangguard is missing.
set -euo pipefail
face=$1 sim=$2 program=$3 scenario=$4 artifacts=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/scenario-verdict.sh
. "$here/../support/scenario-verdict.sh"
# shellcheck source=../support/test-script.sh
. "$here/../support/test-script.sh"
source_dir=$(cd "$(dirname "$scenario")" && pwd)
name=$(basename "$scenario" .scn)

case $face in
  desktop | service) ;;
  *) echo "usage: run-conformance.sh desktop|service SIM PROGRAM SCENARIO ARTIFACTS" >&2; exit 2 ;;
esac

work_dir conformance
mkdir -p "$work/scenario"

# The scenario as this face plays it: "@NAME" lines expanded, every other line as written. Steps
# that need a window or a helper of one face's own are refused: the expectations must hold for
# both.
face_steps() {
  local want=$1 found=0 n f step
  while read -r n f step; do
    case $n in "" | "#"*) continue ;; esac
    if [ "$n" = "$want" ] && [ "$f" = "$face" ]; then
      found=1
      [ "$step" = "-" ] || printf '%s\n' "$step"
    fi
  done <"$here/faces.txt"
  [ "$found" -eq 1 ] || { echo "SETUP: faces.txt has no \"$want\" for the $face" >&2; return 1; }
}
ini="" args=() afters=()
lineno=0
while IFS= read -r line || [ -n "$line" ]; do
  lineno=$((lineno + 1))
  case $line in
    "#! args "*) read -r -a more <<<"${line#"#! args "}"; args+=("${more[@]}") ;;
    "#! ini "*) ini=${line#"#! ini "} ;;
    "#! after "*) afters+=("${line#"#! after "}") ;;
    "#!"*) echo "SETUP: $name.scn:$lineno: not a conformance header: $line" >&2; exit 2 ;;
    click* | screenshot* | "run "*)
      echo "SETUP: $name.scn:$lineno: not a device step: $line" >&2; exit 2 ;;
    @*) face_steps "${line#@}" >>"$work/scenario/$name.scn" || exit 2; continue ;;
  esac
  printf '%s\n' "$line" >>"$work/scenario/$name.scn"
done <"$scenario"
played=$work/scenario/$name.scn
mkdir -p "$artifacts"
cp "$played" "$artifacts/played.scn.txt"

if [ "$face" = desktop ]; then
  # The desktop program's runner reads the same headers; the fixture goes beside the played file.
  [ -z "$ini" ] || cp "$source_dir/$ini" "$work/scenario/"
  rc=0
  bash "$here/../e2e/run-e2e.sh" "$sim" "$program" "$played" "$artifacts" || rc=$?
  cp "$played" "$artifacts/played.scn.txt" 2>/dev/null || true
  exit $rc
fi

if [ "${HG_PRIVATE_RUN:-}" != 1 ]; then
  skip "no /run/hangguard of the test's own for the service (needs root)"
fi
mkdir -p "$work/bin" "$work/etc" "$work/run" "$work/home"
chmod 700 "$work/run"
cp "$program" "$work/bin/hangguardd"
[ -z "$ini" ] || cp "$source_dir/$ini" "$work/etc/HG.ini"
# No health checks: an empty file of the test's own, not whatever the machine has.
: >"$work/etc/checks.conf"
chmod 600 "$work/etc/checks.conf"

# No system bus (no logind to ask) and no session of whoever runs the tests.
export XDG_RUNTIME_DIR=$work/run HOME=$work/home
export DBUS_SESSION_BUS_ADDRESS=disabled: DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-system-bus
unset QT_QPA_PLATFORM QT_MESSAGE_PATTERN QT_LOGGING_RULES NOTIFY_SOCKET WATCHDOG_USEC
export LC_ALL=C.UTF-8
set +e
(cd "$work/etc" && "$sim" --program "$work/bin/hangguardd" --scenario "$played" \
  --log "$artifacts/reports.log" --artifacts "$artifacts" "${args[@]}" \
  -- --config "$work/etc/HG.ini" --checks "$work/etc/checks.conf") 2>"$artifacts/stderr"
rc=$?
set -e
cat "$artifacts/stderr" >&2
cp "$work/etc/HG.ini" "$artifacts/HG.ini" 2>/dev/null || true
scenario_verdict "$rc" "$work/etc" "$artifacts" "${afters[@]}"
