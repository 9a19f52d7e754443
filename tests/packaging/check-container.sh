#!/usr/bin/env bash
# The packages as an administrator meets them, under real systemd: a clean Debian 12 tree
# (cached, see bookworm-tree.sh) gets the built .debs through apt, boots with
# `systemd-nspawn --boot`, and there the service is enabled and started (Type=notify), logs its
# feeder lock, logind's delay inhibitor and its metrics file (a drop-in), is restarted after a
# SIGKILL, is restarted on the new binary by an upgrade to a rebuilt package of a higher
# version, is stopped by `apt remove` and leaves nothing after `apt purge`. Given the emulated
# watchdog (hangguard-sim), the service under its own unit and sandbox feeds it there.
#   check-container.sh SOURCE_DIR PACKAGE_BUILD_DIR [HANGGUARD_SIM]
#   (exit 77: this machine can't do it)
set -euo pipefail
src=$1 debdir=$2 sim=${3:-}
. "$(dirname "$0")/../support/test-script.sh"
on_fail() {
    if [ -n "${leader:-}" ]; then inside journalctl -b --no-pager -n 60 2>/dev/null || true; fi
}
[ "$(id -u)" = 0 ] || skip "the container test needs root (debootstrap, systemd-nspawn)"
for tool in debootstrap systemd-nspawn nsenter unshare flock dpkg-buildpackage; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (bash scripts/install-deps.sh)"
done

# Everything mounted here (the overlay, nspawn's tmpfs) goes with this process.
if [ -z "${HG_CONTAINER_NS:-}" ]; then
    exec env HG_CONTAINER_NS=1 unshare -m --propagation private bash "$0" "$@"
fi

log() { echo "$(date -u +%T) $*"; }
# nspawn removes its propagation folder at the end, and refuses to where /run is no tmpfs.
mkdir -p /run/systemd/nspawn
mount -t tmpfs tmpfs /run/systemd/nspawn

# The packages of this tree, and the same tree rebuilt with a higher version: only the
# changelog differs, so the upgrade's binary differs from the installed one only in its version.
bash "$src/scripts/build-deb.sh" --no-deps "$debdir" >"$debdir.log" 2>&1 ||
    { tail -n 40 "$debdir.log"; fail "the packages did not build"; }
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
upversion=$version+test1
updir=$debdir-upgrade
upsrc=$updir/source
mkdir -p "$updir"
rm -rf "$upsrc"
mkdir -p "$upsrc"
bash "$src/scripts/copy-tree.sh" "$src" "$upsrc"
{
    printf 'hangguard (%s) unstable; urgency=medium\n\n  * Test rebuild.\n\n' "$upversion"
    printf ' -- HangGuard developers <hangguard@users.noreply.github.com>  %s\n\n' \
        "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Date)"
    cat "$src/debian/changelog"
} >"$upsrc/debian/changelog.new"
mv "$upsrc/debian/changelog.new" "$upsrc/debian/changelog"
bash "$upsrc/scripts/build-deb.sh" --no-deps "$updir/debs" >"$updir.log" 2>&1 ||
    { tail -n 40 "$updir.log"; fail "the upgrade packages did not build"; }
rm -rf "$upsrc"
log "packages $version and $upversion built"

# A copy of the cached tree for this run alone: an overlay where the kernel allows one.
base=$(bash "$src/tests/packaging/bookworm-tree.sh") || skip "no Debian 12 tree (debootstrap failed)"
cache=$(dirname "$base")
# One run at a time uses the shared downloads (apt locks them).
exec 8>"$cache/run.lock"
flock -w 1200 8 || fail "another container test holds $cache/run.lock"
work_dir container
nspawn_pid=""
cleanup() {
    if [ -n "$nspawn_pid" ] && kill -0 "$nspawn_pid" 2>/dev/null; then
        kill -TERM "$nspawn_pid" 2>/dev/null || true
        for _ in $(seq 1 100); do
            kill -0 "$nspawn_pid" 2>/dev/null || break
            sleep 0.2
        done
        kill -KILL "$nspawn_pid" 2>/dev/null || true
        wait "$nspawn_pid" 2>/dev/null || true
    fi
    umount -l "$work/root" 2>/dev/null || true
}
at_exit cleanup
mkdir -p "$work/upper" "$work/over" "$work/root" "$work/debs" "$work/debs-upgrade"
if ! mount -t overlay overlay -o "lowerdir=$base,upperdir=$work/upper,workdir=$work/over" \
    "$work/root" 2>/dev/null; then
    cp -a "$base/." "$work/root/"
fi
root=$work/root
arch=$(dpkg --print-architecture)
service_deb=/debs/hangguardd_${version}_$arch.deb
desktop_deb=/debs/hangguard_${version}_$arch.deb
cp "$debdir"/*_"$version"_*.deb "$work/debs/"
cp "$updir/debs"/*_"$upversion"_*.deb "$work/debs-upgrade/"
mkdir -p "$work/sim"
extra=()
if [ -n "$sim" ]; then
    # The emulated watchdog and "the program" it starts: a bridge that hands its testbed to the
    # unit through a drop-in (umockdev's preload, and the pty that stands for the hidraw node),
    # restarts the service, and at the simulator's end takes the drop-in away again.
    cp "$sim" "$work/sim/hangguard-sim"
    cat >"$work/sim/bridge" <<'EOF'
#!/bin/sh
dropin=/run/systemd/system/hangguardd.service.d/umockdev.conf
mkdir -p "${dropin%/*}"
printf '[Service]\nEnvironment="LD_PRELOAD=%s" "UMOCKDEV_DIR=%s"\nDeviceAllow=char-pts rw\n' \
    "$LD_PRELOAD" "$UMOCKDEV_DIR" >"$dropin"
unset LD_PRELOAD
systemctl daemon-reload
systemctl restart hangguardd
end() {
    rm -f "$dropin"
    systemctl daemon-reload
    systemctl restart hangguardd
    exit 0
}
trap end TERM INT
while :; do sleep 1; done
EOF
    chmod +x "$work/sim/bridge"
    extra=(umockdev)
fi
nspawn=(systemd-nspawn -q -D "$root" --register=no --keep-unit
    "--bind=$cache/archives:/var/cache/apt/archives" "--bind-ro=$work/sim:/opt/hg-sim"
    "--bind-ro=$work/debs:/debs" "--bind-ro=$work/debs-upgrade:/debs-upgrade")

# apt, before the boot, as on a machine being set up. The figures are apt's own.
apt_get() { "${nspawn[@]}" --pipe env DEBIAN_FRONTEND=noninteractive apt-get -q "$@"; }
apt_get update >"$work/apt-update.log" 2>&1 || { cat "$work/apt-update.log"; fail "apt-get update in the container"; }
size() {
    apt_get install --assume-no "$@" 2>&1 | grep -E "newly installed|After this operation|Need to get" | tr '\n' ' '
    echo
}
log "figures: hangguardd: $(size "$service_deb")"
log "figures: hangguardd --no-install-recommends: $(size --no-install-recommends "$service_deb")"
log "figures: hangguard: $(size "$desktop_deb")"
apt_get install -y "$service_deb" "${extra[@]}" >"$work/apt-install.log" 2>&1 ||
    { tail -n 30 "$work/apt-install.log"; fail "apt-get install of the packages"; }
log "ok: installed with apt-get from the archive"
# The service alone gives the watchdog's node to nobody but root: no rule of ours is there.
rules=$(grep -rlF "HID HANGGUARD" "$root/lib/udev/rules.d" "$root/usr/lib/udev/rules.d" \
    "$root/etc/udev/rules.d" 2>/dev/null || true)
[ -z "$rules" ] || fail "a rig with hangguardd alone has a udev rule for the watchdog: $rules"
log "ok: no udev rule for the watchdog with the service alone"

# The settings an operator starts from, and the metrics drop-in of the README.
cp "$root/etc/hangguard/HG.ini.example" "$root/etc/hangguard/HG.ini"
mkdir -p "$root/etc/systemd/system/hangguardd.service.d" "$root/var/lib/prometheus/node-exporter"
cat >"$root/etc/systemd/system/hangguardd.service.d/metrics.conf" <<'EOF'
[Service]
ExecStart=
ExecStart=/usr/sbin/hangguardd --config /etc/hangguard/HG.ini --metrics-file /var/lib/prometheus/node-exporter/hangguard.prom
ReadWritePaths=/var/lib/prometheus/node-exporter
EOF

"${nspawn[@]}" -M "hg-test-$$" --boot --console=pipe </dev/null >"$work/console.log" 2>&1 &
nspawn_pid=$!
leader=""
for _ in $(seq 1 300); do
    leader=$(ps -o pid= --ppid "$nspawn_pid" 2>/dev/null | head -n 1 | tr -d ' ' || true)
    [ -n "$leader" ] && [ "$(cat "/proc/$leader/comm" 2>/dev/null)" = systemd ] && break
    kill -0 "$nspawn_pid" 2>/dev/null || { cat "$work/console.log"; skip "systemd-nspawn --boot did not run here"; }
    leader=""
    sleep 0.1
done
[ -n "$leader" ] || { cat "$work/console.log"; skip "systemd-nspawn --boot started no systemd here"; }
inside() {
    nsenter -t "$leader" -m -u -i -n -p -r -w \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 SYSTEMD_PAGER= "$@"
}
# Waits up to SECONDS for a command inside the container to succeed.
wait_for() {
    local seconds=$1
    shift
    for _ in $(seq 1 $((seconds * 5))); do
        if inside "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.2
    done
    return 1
}
state=""
for _ in $(seq 1 600); do
    state=$(inside systemctl is-system-running 2>/dev/null || true)
    case "$state" in running | degraded) break ;; esac
    sleep 0.2
done
case "$state" in
running | degraded) ;;
*) cat "$work/console.log"; fail "the container did not finish booting ($state)" ;;
esac
[ "$state" = running ] || log "note: the container booted $state: $(inside systemctl --failed --no-legend --plain | tr '\n' ' ')"
log "ok: booted under systemd ($state)"

# Installed, not enabled, not started.
[ "$(inside systemctl is-enabled hangguardd || true)" = disabled ] || fail "the package enabled the service"
[ "$(inside systemctl is-active hangguardd || true)" = inactive ] || fail "the package started the service"
log "ok: installed, neither enabled nor started"

show() { inside systemctl show -P "$1" hangguardd; }
# Type=notify: enable --now returns once the service said READY=1.
inside systemctl enable --now hangguardd >"$work/enable.log" 2>&1 ||
    { cat "$work/enable.log"; inside systemctl status --no-pager hangguardd || true; fail "enable --now"; }
[ "$(show Type)" = notify ] || fail "the unit is not Type=notify"
[ "$(show ActiveState)/$(show SubState)" = active/running ] ||
    { inside systemctl status --no-pager hangguardd || true; fail "not active (running) after enable --now"; }
[ -L "$root/etc/systemd/system/multi-user.target.wants/hangguardd.service" ] || fail "no enable link"
log "ok: enable --now: active (running) through Type=notify"

journal() { inside journalctl -b -u hangguardd -o cat --no-pager; }
for line in "feeder lock held at /run/hangguard/hangguardd.lock" \
    "logind delay inhibitor taken" \
    "metrics file /var/lib/prometheus/node-exporter/hangguard.prom"; do
    wait_for 30 sh -c "journalctl -b -u hangguardd -o cat --no-pager | grep -qF '$line'" ||
        { journal; fail "the service's log does not say: $line"; }
done
wait_for 30 grep -qF "hangguard_build_info{version=\"$version\"} 1" \
    /var/lib/prometheus/node-exporter/hangguard.prom ||
    fail "no metrics file with version $version"
inside systemd-inhibit --list --no-pager --no-legend | grep -q "hangguardd.*delay" ||
    fail "logind lists no delay inhibitor of hangguardd"
log "ok: the log says feeder lock, delay inhibitor, metrics file (the drop-in); logind lists the inhibitor"

# The emulated watchdog: the service, sandboxed by its unit, finds it, asks for its settings
# and feeds it every 500 ms.
# A container's ptys come from what the machine's own instance leaves (pty/max less pty/reserve);
# tests that replug emulated devices hold many for a while.
pty_room() {
    local max nr reserve
    read -r max </proc/sys/kernel/pty/max
    read -r nr </proc/sys/kernel/pty/nr
    read -r reserve </proc/sys/kernel/pty/reserve
    [ $((max - reserve - nr)) -ge 32 ]
}
if [ -n "$sim" ]; then
    for _ in $(seq 1 300); do
        pty_room && break
        sleep 1
    done
    pty_room || {
        log "note: no emulated watchdog: the machine's ptys are in use ($(cat /proc/sys/kernel/pty/nr) of $(cat /proc/sys/kernel/pty/max), $(cat /proc/sys/kernel/pty/reserve) kept for the host)"
        sim=""
    }
fi
if [ -n "$sim" ]; then
    inside sh -c 'set -e; mkdir -p /run/hg-sim; mkfifo /run/hg-sim/in
        (TMPDIR=/run/hg-sim /opt/hg-sim/hangguard-sim --program /opt/hg-sim/bridge \
            </run/hg-sim/in >/run/hg-sim/log 2>&1; echo $? >/run/hg-sim/rc) >/dev/null 2>&1 &
        sleep 600 >/run/hg-sim/in 2>/dev/null & echo $! >/run/hg-sim/writer'
    wait_for 60 sh -c '[ "$(grep -c "PC>DEV Heartbeat" /run/hg-sim/log)" -ge 4 ] ||
        grep -q "openpty() failed: No space left" /run/hg-sim/log' || true
fi
if [ -n "$sim" ] && inside grep -q "openpty() failed: No space left" /run/hg-sim/log; then
    log "note: no emulated watchdog: the machine's ptys ran out as it started ($(cat /proc/sys/kernel/pty/nr) in use)"
    inside sh -c 'kill "$(cat /run/hg-sim/writer)"' || true
    inside rm -f /run/systemd/system/hangguardd.service.d/umockdev.conf
    inside systemctl daemon-reload
    inside systemctl restart hangguardd
    sim=""
fi
if [ -n "$sim" ]; then
    [ "$(inside grep -c "PC>DEV Heartbeat" /run/hg-sim/log)" -ge 4 ] || {
        inside cat /run/hg-sim/log || true
        journal
        fail "the service under its unit did not feed the emulated watchdog"
    }
    simlog=$(inside cat /run/hg-sim/log)
    grep -q "PC>DEV RequestSettings" <<<"$simlog" ||
        fail "the service did not ask the emulated watchdog for its settings"
    grep -q "DEV>PC SettingsReply" <<<"$simlog" || fail "the emulated watchdog sent no settings"
    grep -qF "feeding watchdog /dev/hidraw0" <<<"$(journal)" || fail "the log says no feeding"
    # The end of the simulator's input ends the bridge, which puts the unit back as it was.
    inside sh -c 'kill "$(cat /run/hg-sim/writer)"'
    wait_for 60 test -s /run/hg-sim/rc || fail "the emulated watchdog did not end"
    wait_for 30 sh -c '[ -z "$(systemctl show -P Environment hangguardd)" ] && systemctl is-active -q hangguardd' ||
        fail "the service is not back on its own unit after the emulated watchdog"
    log "ok: the sandboxed service fed the emulated watchdog ($(grep -c "PC>DEV Heartbeat" <<<"$simlog") heartbeats seen)"
fi

# A crash: systemd starts it again after RestartSec.
pid=$(show MainPID)
restarts=$(show NRestarts)
restart_sec=$(show RestartUSec)
killed=$(date +%s.%N)
inside sh -c "kill -KILL $pid"
wait_for 60 sh -c "[ \"\$(systemctl show -P MainPID hangguardd)\" != $pid ] && [ \"\$(systemctl show -P MainPID hangguardd)\" != 0 ] && systemctl is-active -q hangguardd" ||
    { journal; fail "not restarted after SIGKILL"; }
back=$(date +%s.%N)
[ "$(show NRestarts)" = $((restarts + 1)) ] || fail "NRestarts is $(show NRestarts), not $((restarts + 1))"
log "ok: SIGKILL -> restarted (RestartSec=$restart_sec, NRestarts=$(show NRestarts), active again after $(awk "BEGIN { printf \"%.1f\", $back - $killed }") s)"

# A check that hangs, under the unit's own capabilities and sandbox: its time-out comes within
# a few seconds and leaves nothing of it, a grandchild in a session of its own included; a
# stop while a check runs ends within 10 s and leaves nothing either. (The first probes spread
# over the first interval: the second check's short interval starts it a second in.)
cat >"$root/usr/local/bin/hg-hang-check" <<'HANG'
#!/bin/sh
setsid -f sleep 424241
sleep 424242 &
exec sleep 424243
HANG
cat >"$root/usr/local/bin/hg-slow-check" <<'SLOW'
#!/bin/sh
setsid -f sleep 525251
exec sleep 525252
SLOW
chmod 0755 "$root/usr/local/bin/hg-hang-check" "$root/usr/local/bin/hg-slow-check"
# The second check's first probe comes half its interval after the start (the spread of
# first probes), then it runs for its whole time-out.
cat >"$root/etc/hangguard/checks.conf" <<'CONF'
[command hang]
run = /usr/local/bin/hg-hang-check
timeout = 2s
interval = 1h
fail-after = 1h
[command slow]
run = /usr/local/bin/hg-slow-check
timeout = 10m
interval = 2s
fail-after = 1h
[action]
do = reboot
CONF
chmod 0644 "$root/etc/hangguard/checks.conf"
# The container has no procps: command lines straight from /proc.
procs='for f in /proc/[0-9]*/cmdline; do tr "\\0" " " <"$f" 2>/dev/null; echo; done'
left_of() { inside sh -c "$procs | grep -c '^sleep $1' || true"; }
started=$(date +%s.%N)
inside systemctl restart hangguardd
timedout="check command hang: failed (timed out after 2 s, ended with everything it started)"
wait_for 15 sh -c "journalctl -b -u hangguardd -o cat --no-pager | grep -qF '$timedout'" ||
    { journal; fail "no time-out of the hanging check within 15 s"; }
seen=$(date +%s.%N)
[ "$(left_of 42424)" = 0 ] || { inside sh -c "$procs"; fail "the hanging check left processes behind"; }
wait_for 15 sh -c "[ \"\$($procs | grep -c '^sleep 52525')\" -ge 2 ]" ||
    { journal; fail "the slow check is not running"; }
stop0=$(date +%s.%N)
inside systemctl stop hangguardd
stop1=$(date +%s.%N)
stop_s=$(awk "BEGIN { printf \"%.1f\", $stop1 - $stop0 }")
awk "BEGIN { exit !($stop1 - $stop0 < 10) }" || fail "systemctl stop took $stop_s s with a check running"
[ "$(left_of 52525)" = 0 ] || fail "the stop left the running check's processes behind"
rm -f "$root/etc/hangguard/checks.conf" "$root/usr/local/bin/hg-hang-check" "$root/usr/local/bin/hg-slow-check"
inside systemctl start hangguardd
log "ok: a hanging check timed out $(awk "BEGIN { printf \"%.1f\", $seen - $started }") s after the start, nothing left; stop with a check running took $stop_s s, nothing left"

# One feeder: a user's hangguardd beside the running service refuses to start, and says why.
if inside setpriv --reuid=nobody --regid=nogroup --clear-groups hangguardd >"$work/second.out" 2>&1; then
    cat "$work/second.out"
    fail "a second hangguardd, run by nobody, started"
fi
grep -qE "another hangguardd feeds the watchdogs|no feeder lock" "$work/second.out" ||
    { cat "$work/second.out"; fail "the second hangguardd did not say why it refused"; }
systemctl_ok=$(inside systemctl is-active hangguardd || true)
[ "$systemctl_ok" = active ] || fail "the service is $systemctl_ok after the second start"
log "ok: a second hangguardd as nobody refused: $(grep -oE "another hangguardd feeds the watchdogs|no feeder lock[^-]*" "$work/second.out" | head -1)"

# A refused checks.conf never unguards: the service stays up (no restart loop, no exit notice),
# says why at priority err (journalctl -p err finds it), exports hangguard_checks_loaded 0, and
# `systemctl reload` takes the mended file.
metrics=/var/lib/prometheus/node-exporter/hangguard.prom
printf '[command hashrate]\ninterval = 1m\n' >"$root/etc/hangguard/checks.conf"
chmod 644 "$root/etc/hangguard/checks.conf"
inside systemctl restart hangguardd || { journal; fail "restart with a refused checks.conf"; }
wait_for 30 sh -c 'journalctl -b -u hangguardd -p err -o cat --no-pager | grep -q "health checks refused: .*needs run"' ||
    { journal; fail "journalctl -p err does not show the refused file"; }
wait_for 30 grep -qx "hangguard_checks_loaded 0" "$metrics" || fail "the metrics file says no hangguard_checks_loaded 0"
# (A restart by hand starts NRestarts again from 0.)
pid=$(show MainPID) restarts=$(show NRestarts)
sleep 7 # RestartSec=3s: a restart loop would show by now
{ [ "$(show MainPID)" = "$pid" ] && [ "$(show NRestarts)" = "$restarts" ] && inside systemctl is-active -q hangguardd; } ||
    { journal; fail "the service did not stay up with a refused checks.conf"; }
grep -qx "hangguard_up 1" "$root$metrics" || fail "the metrics file says the service is down"
# This run of the service alone (an earlier one sent its notice at its own stop).
if inside journalctl -b -o cat --no-pager "_SYSTEMD_INVOCATION_ID=$(show InvocationID)" |
    grep -q "exit notice sent"; then
    fail "an exit notice was sent with the refused file"
fi
inside journalctl -b -u hangguardd -o json --no-pager | grep "health checks refused" | grep -q '"PRIORITY":"2"' ||
    fail "the refused file's line is not at priority 2 (crit) in the journal"
inside hangguardd status >"$work/status.out" 2>&1 || true
grep -q "health checks: refused (/etc/hangguard/checks.conf: " "$work/status.out" ||
    { cat "$work/status.out"; fail "status does not say the checks are refused"; }
log "ok: a refused checks.conf: still up (pid $pid, NRestarts $restarts), critical in journalctl -p err, hangguard_checks_loaded 0, in status"

# A ping check under the unit with the shipped network drop-in (CAP_NET_RAW for the raw socket
# where ping_group_range allows no datagram one), do = log: answered, and probed the same way.
cp "$root/usr/share/hangguard/systemd/checks-net.conf" "$root/etc/systemd/system/hangguardd.service.d/"
mkdir -p "$root/home/rig"
touch "$root/home/rig/miner.log"
printf '[ping]\nhost = 127.0.0.1\ninterval = 1s\n\n[file home]\npath = /home/rig/miner.log\n\n[action]\ndo = log\n' \
    >"$root/etc/hangguard/checks.conf"
inside systemctl daemon-reload
inside systemctl restart hangguardd || { journal; fail "restart with the ping check"; }
wait_for 30 grep -qx "hangguard_checks_loaded 1" "$metrics" || { journal; fail "the ping check's file was not taken"; }
wait_for 30 grep -qF 'hangguard_ping_up{host="127.0.0.1"} 1' "$metrics" ||
    { journal; fail "the ping check under the unit was not answered"; }
inside hangguardd check-config --probe >"$work/probe.out" 2>&1 || true
{ grep -q "^probed once under hangguardd.service's sandbox" "$work/probe.out" &&
    grep -q "^  ok    ping: answered: 127.0.0.1$" "$work/probe.out" &&
    grep -q "^  FAILS file home: /home/rig/miner.log: Permission denied$" "$work/probe.out"; } ||
    { cat "$work/probe.out"; fail "check-config --probe under the unit's sandbox"; }
inside hangguardd status >"$work/status.out" 2>&1 || true
grep -q "^  ping: healthy since " "$work/status.out" || { cat "$work/status.out"; fail "status lists no healthy ping check"; }
log "ok: ping answered under the unit with the drop-in (ping_group_range $(cat /proc/sys/net/ipv4/ping_group_range)); --probe under its sandbox: ping ok, /home hidden"

# Back to no checks for the rest: reload reads the file again.
rm -f "$root/etc/hangguard/checks.conf" "$root/etc/systemd/system/hangguardd.service.d/checks-net.conf"
rm -rf "$root/home/rig"
inside systemctl daemon-reload
inside systemctl reload hangguardd || { journal; fail "systemctl reload"; }
wait_for 30 sh -c 'journalctl -b -u hangguardd -o cat --no-pager | grep -q "health checks read again from /etc/hangguard/checks.conf - 0 checks"' ||
    { journal; fail "reload did not read the file again"; }
log "ok: systemctl reload read checks.conf again"

# The upgrade restarts the running service on the new binary.
pid=$(show MainPID)
apt_in() { inside env DEBIAN_FRONTEND=noninteractive apt-get -q -y "$@"; }
apt_in install "/debs-upgrade/hangguardd_${upversion}_$arch.deb" >"$work/upgrade.log" 2>&1 ||
    { cat "$work/upgrade.log"; fail "apt-get install of the upgrade"; }
[ "$(inside dpkg-query -W -f='${Version}' hangguardd)" = "$upversion" ] || fail "the upgrade is not installed"
wait_for 30 systemctl is-active -q hangguardd || { journal; fail "not running after the upgrade"; }
newpid=$(show MainPID)
[ "$newpid" != "$pid" ] || fail "the upgrade did not restart the service (pid $pid)"
exe=$(inside readlink "/proc/$newpid/exe")
[ "$exe" = /usr/sbin/hangguardd ] || fail "the service runs $exe after the upgrade"
[ "$(show NeedDaemonReload)" = no ] || fail "systemd says the unit changed on disk"
[ "$(inside hangguardd --version)" = "hangguardd $upversion" ] || fail "the new binary says $(inside hangguardd --version)"
wait_for 30 grep -qF "hangguard_build_info{version=\"$upversion\"} 1" \
    /var/lib/prometheus/node-exporter/hangguard.prom || fail "the running service is not $upversion"
log "ok: upgrade to $upversion: restarted on the new binary (pid $pid -> $newpid, $exe)"

# Removal stops it; nothing starts it again.
apt_in remove hangguardd >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "apt-get remove"; }
[ "$(inside systemctl is-active hangguardd || true)" != active ] || fail "still active after apt remove"
running() { inside sh -c 'grep -qx hangguardd /proc/[0-9]*/comm'; }
running && fail "a hangguardd still runs after apt remove"
sleep 5 # RestartSec=3s: a restart loop would show by now
running && fail "hangguardd came back after apt remove"
[ ! -e "$root/run/hangguard/hangguardd.lock" ] || fail "the feeder lock is left in /run"
log "ok: apt remove stopped it; no restart"

# Purge: no file of the packages, no link, no state of deb-systemd-helper. The drop-in and
# the metrics folder are this test's, as an administrator's are theirs.
rm -rf "$root/etc/systemd/system/hangguardd.service.d" "$root/var/lib/prometheus"
apt_in purge hangguardd >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "apt-get purge"; }
left=$(inside find / -xdev \( -path /proc -o -path /sys -o -path /debs -o -path /debs-upgrade \
    -o -path /var/cache/apt/archives -o -path /var/log \) -prune -o -name '*hangguard*' -print)
[ -z "$left" ] || fail "purge left: $left"
[ ! -e "$root/etc/hangguard" ] || fail "purge left /etc/hangguard"
[ -z "$(inside systemctl list-unit-files --no-legend 'hangguardd*')" ] || fail "systemd still knows the unit"
log "ok: apt purge left no file and no link"
echo PASS
