#!/usr/bin/env bash
# The service's heartbeat while its health checks and writes meet slow surroundings: hangguardd
# as its unit runs it (round-robin real-time) under hangguard-sim, whose stamps time each
# heartbeat's arrival; |period - 500 ms| max (and p99) over SECONDS of each of:
#   none      no checks, no metrics file (the same service alone)
#   file-hung a [file] check on a FUSE mount that answers only its INIT (every stat hangs),
#             timeout 2s, interval 1s
#   metrics   a metrics file on an ordinary folder (the reference of the next row)
#   fsync-2s  a metrics file whose every fsync takes 2 s (a preload delays fsync/fdatasync)
#   cmd-64    64 [command] checks (/bin/true as nobody, the most checks.conf takes) at a 1 s
#             interval: 64 programs started, reaped and their pipes read each second
# The emulated watchdog runs at the service's real-time priority too: under umockdev the
# service's write waits for the emulator's worker to take it, and that worker stamps it, so at
# an ordinary priority on a loaded machine the worker's own late wakes (a few ms, now and then,
# in any phase) would be measured as the service's.
#   bench/checks.sh [SECONDS]  (default 60). Needs root (real-time policy, the FUSE mount in a
#   mount namespace of its own). Environment: HG_BENCH_BUILD, a build folder with the tests
#   (hangguardd, hangguard-sim, tests/support/hg_fuse_stall, bench/checks/libbench_slow_fsync.so);
#   default: build. HG_BENCH_SIM_RT=0 runs the emulated watchdog at an ordinary priority.
set -euo pipefail
seconds="${1:-60}"
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${HG_BENCH_BUILD:-$src/build}"
if [[ -z ${HG_BENCH_NS:-} ]]; then
  exec env HG_BENCH_NS=1 unshare -m --propagation private bash "$0" "$@"
fi
mount -t tmpfs -o mode=0755 hg-bench /run/hangguard 2>/dev/null || true
work=$(mktemp -d "${TMPDIR:-/tmp}/hg-checks-bench.XXXXXX")
stall_pid=""
cleanup() {
  [[ -n $stall_pid ]] && kill "$stall_pid" 2>/dev/null || true
  umount -l "$work/stall" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
rt=$(awk -F= '$1 == "CPUSchedulingPriority" { print $2 }' "$src/packaging/hangguardd.service")
sim_rt=(chrt -r "${rt:-1}")
[[ ${HG_BENCH_SIM_RT:-1} == 0 ]] && sim_rt=(env)
export LC_ALL=C.UTF-8 DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
mkdir -p "$work/stall" "$work/prom"
chmod 0755 "$work" "$work/prom"
"$build/tests/support/hg_fuse_stall" "$work/stall" >"$work/stall.out" &
stall_pid=$!
for _ in $(seq 100); do grep -q ready "$work/stall.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/stall.out" || { echo "no FUSE mount" >&2; exit 1; }

printf '%s\n' '[file]' "path = $work/stall/miner.log" 'interval = 1s' 'timeout = 2s' \
  'fail-after = 1h' '[action]' 'do = reset' >"$work/file-hung.conf"
{
  for i in $(seq 64); do
    printf '[command c%d]\nrun = /bin/true\ninterval = 1s\nfail-after = 1h\n' "$i"
  done
  printf '[action]\ndo = reset\n'
} >"$work/cmd-64.conf"
chmod 0644 "$work"/*.conf

# One phase: the service under the emulated watchdog for 10 s to settle, then SECONDS measured.
phase() { # name preload-extra args...
  local name=$1 extra=$2 sim a b
  shift 2
  rm -f "$work/in" && mkfifo "$work/in"
  mkdir -p "$work/$name"
  "${sim_rt[@]}" "$build/hangguard-sim" --preload "libumockdev-preload.so.0${extra:+ $extra}" \
    --log "$work/$name.log" --stamps "$work/$name.st" \
    --program "$(command -v chrt)" -- -r "${rt:-1}" "$build/hangguardd" \
    --config "$work/$name/HG.ini" "$@" <"$work/in" >"$work/$name.out" 2>"$work/$name.err" &
  sim=$!
  exec 3>"$work/in"
  sleep 10
  a=$(wc -l <"$work/$name.st")
  sleep "$seconds"
  b=$(wc -l <"$work/$name.st")
  # A thread in a FUSE request its server has read can't be killed: the mount goes first.
  if [[ $name == file-hung ]]; then kill "$stall_pid"; stall_pid=""; fi
  exec 3>&-
  wait "$sim" || true
  awk -v a="$a" -v b="$b" 'NR > a && NR <= b && $2 == "Heartbeat" {
      if (last) { d = ($1 - last) / 1e6 - 500; print (d < 0 ? -d : d) } last = $1 }' \
    "$work/$name.st" | sort -g | awk -v n="$name" '{ v[NR] = $1 } END {
      i99 = int(0.99 * NR) + 1; if (i99 > NR) i99 = NR
      if (NR == 0) { printf "%-10s n/a\n", n; exit }
      printf "%-10s %8.3f %8.3f %6d\n", n, v[i99], v[NR], NR }' >>"$work/rows"
}
phases="${HG_BENCH_PHASES:-none metrics fsync-2s cmd-64 file-hung}"
echo "measuring: $phases, each 10 s + ${seconds} s..." >&2
for p in $phases; do
  case $p in
    none) phase none "" ;;
    metrics) phase metrics "" --metrics-file "$work/prom/plain.prom" ;;
    fsync-2s) phase fsync-2s "$build/bench/checks/libbench_slow_fsync.so" \
      --metrics-file "$work/prom/hg.prom" ;;
    cmd-64) phase cmd-64 "" --checks "$work/cmd-64.conf" ;;
    file-hung) phase file-hung "" --checks "$work/file-hung.conf" ;;
  esac
  if grep -q "health checks refused" "$work/$p.err"; then
    echo "the $p phase's checks were refused: $(grep -m1 refused "$work/$p.err")" >&2
    exit 1
  fi
done
printf '%-10s %8s %8s %6s\n' phase "p99 ms" "max ms" periods
cat "$work/rows"
grep -h "hung - no answer" "$work/file-hung.err" 2>/dev/null | head -1 | sed 's/^/file-hung: /' || true
grep -h "the write of the" "$work/fsync-2s.err" 2>/dev/null | head -1 | sed 's/^/fsync-2s: /' || true
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
