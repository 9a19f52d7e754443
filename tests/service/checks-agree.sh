#!/usr/bin/env bash
# check-config and the running service read each checks.conf alike: the same refusals with the
# same reasons, and for a file taken, as many checks. Each file once through both binaries' ways.
#   checks-agree.sh HANGGUARDD FIXTURES_DIR
set -u
bin=$1 fixtures=$2
. "$(dirname "$0")/../support/test-script.sh"
work_dir agree
pid=
at_exit '[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null'
[ "${HG_PRIVATE_RUN:-}" = 1 ] || skip "no /run/hangguard of the test's own; the service is not started here"

n=0
add() { n=$((n + 1)); printf '%b' "$1" >"$work/$n.conf"; }
add '[command]\nrun = /bin/true\nuser = nobody\n[file f]\npath = "/var/log/my miner.log"\n[action]\ndo = reset\n'
add '[command]\nrun = /bin/sh -c '\''exit 0'\'' "a b"\n[action]\ndo = reboot\n'
add '[command]\nrun = /bin/true\nuser = no-such-user-hg\n[action]\ndo = reset\n'
add '[command]\nrun = /nonexistent/hg-check\n[action]\ndo = reset\n'
add '[command]\nrun = /etc/passwd\n[action]\ndo = reset\n'
add '[command]\nrun = /bin/true\n[action]\ndo = reset\nrepair = /nonexistent/hg-repair\n'
add '[command]\nrun = /bin/true\nuser = nobody # the default\n[action]\ndo = reset\n'
add '[command]\nrun = /bin/true\nuser = nobody\0000\n[command b]\nrun = /bin/sh\nuser = root\n[action]\ndo = reset\n'
add '[command a]\nrun = /bin/true\n[command  A]\nrun = /bin/false\n[action]\ndo = reset\n'
add 'x = \0033[2K\n'
many=""
for i in $(seq 1 65); do many+="[file f$i]\npath = /x\n"; done
add "${many}[action]\ndo = reset\n"
for f in "$fixtures"/*.conf; do n=$((n + 1)); cp "$f" "$work/$n.conf"; done
chmod 600 "$work"/*.conf
grep -qaP "\x00" "$work/8.conf" && grep -qaP "\x1b" "$work/10.conf" || note_fail "the NUL and ESC files hold no such byte"

taken=0 refused=0
for f in $(ls "$work"/*.conf | sort -V); do
  "$bin" check-config --checks "$f" >"$work/cc.out" 2>"$work/cc.err"
  rc=$?
  : >"$work/svc.log"
  DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/hangguard-test/bus \
    "$bin" --config "$work/HG.ini" --checks "$f" 2>"$work/svc.log" &
  pid=$!
  # The service's verdict: its refusal, or its checks started.
  for _ in $(seq 1 300); do
    grep -qE "health checks refused:|health checks: [0-9]+ checks" "$work/svc.log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
  if [ "$rc" -ne 0 ]; then
    refused=$((refused + 1))
    why=$(sed -n 's/^hangguardd: checks refused: //p' "$work/cc.err")
    [ -n "$why" ] || { cat "$work/cc.err"; note_fail "$(basename "$f"): check-config refused without a reason"; continue; }
    grep -qF "health checks refused: $why" "$work/svc.log" ||
      { echo "check-config: $why"; cat "$work/svc.log"; note_fail "$(basename "$f"): the service did not refuse it alike"; }
  else
    taken=$((taken + 1))
    count=$(grep -c '^check ' "$work/cc.out")
    grep -qE "health checks: $count checks" "$work/svc.log" ||
      { cat "$work/cc.out" "$work/svc.log"; note_fail "$(basename "$f"): check-config lists $count checks, the service runs otherwise"; }
  fi
done
[ "$taken" -ge 2 ] && [ "$refused" -ge 8 ] || note_fail "cases: $taken taken, $refused refused"
# The listing quotes each word so it reads back the same.
"$bin" check-config --checks "$work/2.conf" | grep -qF "runs /bin/sh -c 'exit 0' 'a b' as nobody" ||
  note_fail "check-config does not quote the words as one each: $("$bin" check-config --checks "$work/2.conf")"
failed || echo "PASS: $taken files taken and $refused refused alike"
finish
