#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table: each figure of the real `hangguard`
# binary beside the same figure of a standalone comparator (bench/comparator: a Qt Widgets
# window of the same size with one line of Cyrillic text, a real tray icon and one 500 ms
# precise timer that writes a heartbeat to the emulated watchdog). Both run as processes of
# their own under Xvfb with a tray host (trayer), interleaved A B A B, measured from outside:
#   start-up   bench_xwatch starts the process and stamps (CLOCK_MONOTONIC) its main window's
#              MapNotify and first Damage; median and range of STARTS runs each, without a device
#   memory     VmRSS and PSS (smaps_rollup) after 10 s idle
#   idle       CPU (the threads' schedstat) and wake-ups (voluntary + involuntary context
#              switches per thread) over the idle half of each round; and once more with no
#              watchdog plugged in (the comparator without its write): each program's own cost
#   heartbeat  |period - 500 ms| as the emulated watchdog stamps each heartbeat's arrival
#              (hangguard-sim --stamps, in a process of its own), the comparator's alike; idle,
#              then under load (a busy process on every core)
# Each process runs under hangguard-sim with the emulated watchdog plugged in, so both pay the
# same preload and the same write per tick. The emulated device stands in for hardware: the
# simulator runs round-robin real-time on a core of its own (the programs it starts go back to
# the normal policy, on the other cores), so its stamps tell the programs' lateness under the
# load, not its own.
# hangguardd runs as its unit starts it (round-robin real-time, the unit's priority) and is
# measured the same way: memory, idle CPU over HG_BENCH_DAEMON_IDLE s, heartbeat under load.
# The rows without a comparator (plug to first request, census, ping stall) come from the
# in-process benchmarks; the service's heartbeat beside slow checks and writes from
# bench/checks.sh (its own rows, after the table).
#   bench/run.sh [SECONDS]   idle and load phase length per program (default 510: over 1 000
#                            heartbeat periods per phase), split over ROUNDS rounds
# Environment: HG_BENCH_BUILD (build folder, default build-bench), HG_BENCH_ROUNDS (4),
# HG_BENCH_STARTS (9), HG_BENCH_DAEMON_IDLE (60), HG_BENCH_BARE_IDLE (120: idle with no watchdog
# plugged in, split over the rounds). Needs root (real-time policies; the ping
# stall's network namespace). Run on a quiet machine.
set -euo pipefail
seconds="${1:-510}"
rounds="${HG_BENCH_ROUNDS:-4}"
starts="${HG_BENCH_STARTS:-9}"
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${HG_BENCH_BUILD:-$src/build-bench}"
if [[ -z ${HG_BENCH_IN_X:-} ]]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target bench_app bench_census bench_ping_stall bench_comparator \
    bench_xwatch hangguard hangguardd hangguard-sim hg_fuse_stall bench_slow_fsync >/dev/null
  HG_BENCH_IN_X=1 exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
    bash "$0" "$@"
fi
half=$(( seconds / rounds ))

work=$(mktemp -d "${TMPDIR:-/tmp}/hg-bench.XXXXXX")
busy=() tray=""
cleanup() {
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
  [[ -n $tray ]] && kill "$tray" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/run" "$work/tmp" "$work/solo" && chmod 700 "$work/run"
cp "$build/hangguard" "$work/solo/" # alone in a folder: its HG.ini goes beside it
export XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus
trayer --edge top --align right --widthtype request --expand false >/dev/null 2>&1 &
tray=$!
sleep 1

program=("$work/solo/hangguard")
comparator=("$build/bench/comparator/bench_comparator")
mkdir -p "$work/daemon"
# As the unit starts it: CPUSchedulingPolicy=rr, CPUSchedulingPriority of the unit.
rt=$(awk -F= '$1 == "CPUSchedulingPriority" { print $2 }' "$src/packaging/hangguardd.service")
chrt=$(command -v chrt)
# The emulated device on a core of its own, the measured processes on the others. Its worker
# runs at a real-time priority: woken on the writer's core, it preempted the writer in the middle
# of its write (umockdev fetches the written bytes from the writer in a second step), and the
# writer then waited out a busy process's slice before the bytes arrived, a delay no real
# device adds.
if (( $(nproc) > 1 )); then
  sim_cpu=(taskset -c 0)
  launch=(--program "$(command -v taskset)" -- -c "1-$(( $(nproc) - 1 ))" "$chrt")
else
  sim_cpu=()
  launch=(--program "$chrt" --)
fi
daemon=(-r "${rt:-10}" "$build/hangguardd" --config "$work/daemon/")
daemon_idle=$(( ${HG_BENCH_DAEMON_IDLE:-60} / rounds ))

# Start-up, A B A B: mapped and drawn times of each run.
echo "measuring: start-up x $starts each..." >&2
for _ in $(seq "$starts"); do
  for k in p c; do
    if [[ $k == p ]]; then cmd=("${program[@]}"); else cmd=("${comparator[@]}"); fi
    "$build/bench/xwatch/bench_xwatch" --size 953x529 -- "${cmd[@]}" 2>/dev/null >>"$work/$k-start" \
      </dev/null
  done
done

# One process's threads: "tid comm cpu_ns switches", read from outside.
threads() {
  local t
  for t in /proc/"$1"/task/*; do
    awk -v tid="${t##*/}" -v comm="$(tr ' ' _ <"$t/comm" 2>/dev/null)" -v ns="$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null)" \
      '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print tid, comm, ns + 0, s + 0 }' \
      "$t/status" 2>/dev/null || true
  done
}
lines() { wc -l <"$1" 2>/dev/null || echo 0; }
start_busy() {
  local i
  for i in $(seq "$(nproc)"); do
    bash -c 'while :; do :; done' &
    busy+=($!)
  done
}
stop_busy() {
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
  wait "${busy[@]}" 2>/dev/null || true
  busy=()
}

# One round of kind k (p, c or d) under hangguard-sim: memory after 10 s, idle for $half s, load
# for $half s. Appends to $work/$k-mem, -idle, -threads, and the heartbeat stamps of each phase.
round() {
  local k=$1 n=$2 cmd stamps pid="" sim a b t0 t1
  case $k in
    p) cmd=("${launch[@]}" -o 0 "${program[0]}") ;;
    c) cmd=("${launch[@]}" -o 0 "${comparator[0]}" --feed) ;;
    d) cmd=("${launch[@]}" "${daemon[@]}") ;;
  esac
  stamps=$work/$k-$n.dev
  rm -f "$work/sim-in" && mkfifo "$work/sim-in"
  "${sim_cpu[@]}" "$chrt" -r "$(( ${rt:-10} + 1 ))" "$build/hangguard-sim" --log "$work/$k-$n.log" --stamps "$work/$k-$n.dev" "${cmd[@]}" \
    <"$work/sim-in" >"$work/$k-$n.out" 2>"$work/$k-$n.err" &
  sim=$!
  exec 3>"$work/sim-in"
  for _ in $(seq 100); do
    pid=$(awk '/ started .* as pid / { print $NF }' "$work/$k-$n.log" 2>/dev/null) || true
    [[ -n $pid ]] && break
    sleep 0.1
  done
  [[ -n $pid ]] || { echo "hangguard-sim did not start ${cmd[*]}" >&2; cat "$work/$k-$n.err" >&2; exit 1; }
  sleep 10
  # Start-up as the device sees it: from the fork to the first report written.
  awk '$2 == "started" { s = $1 } s && $2 != "started" { printf "first_report_ms %.2f\n", ($1 - s) / 1e6; exit }' \
    "$work/$k-$n.dev" >>"$work/$k-mem"
  awk '/^VmRSS:/ { print "rss", $2 }' "/proc/$pid/status" >>"$work/$k-mem"
  awk '/^Pss:/ { print "pss", $2 }' "/proc/$pid/smaps_rollup" >>"$work/$k-mem"
  threads "$pid" >"$work/t0" && a=$(lines "$stamps") && t0=$(date +%s%N)
  if [[ $k == d ]]; then sleep "$daemon_idle"; else sleep "$half"; fi
  threads "$pid" >"$work/t1" && b=$(lines "$stamps") && t1=$(date +%s%N)
  echo "idle $a $b" >>"$work/$k-$n.phases"
  awk -v s="$(( (t1 - t0) / 1000 ))" 'NR == FNR { ns[$1] = $3; sw[$1] = $4; next }
    { dn = $3 - ns[$1]; ds = $4 - sw[$1]; cpu += dn; wk += ds
      printf "thread %s %.3f\n", $2, ds * 1e6 / s >>"'"$work/$k-threads"'" }
    END { printf "cpu %.4f\nwake %.3f\n", 100 * cpu / 1000 / s, wk * 1e6 / s }' \
    "$work/t0" "$work/t1" >>"$work/$k-idle"
  start_busy
  sleep 2 # the load settles
  a=$(lines "$stamps")
  sleep "$half"
  b=$(lines "$stamps")
  stop_busy
  echo "load $a $b" >>"$work/$k-$n.phases"
  exec 3>&- # end of input ends the program
  wait "$sim" || true
}

# Idle with no watchdog plugged in: what each program costs by itself, without the emulated
# write that both pay every tick above. Appends "cpu" and "wake" to $work/$k-bare.
bare_round() {
  local k=$1 n=$2 cmd pid="" sim t0 t1
  case $k in
    p) cmd=("${launch[@]}" -o 0 "${program[0]}") ;;
    c) cmd=("${launch[@]}" -o 0 "${comparator[0]}") ;;
  esac
  rm -f "$work/sim-in" && mkfifo "$work/sim-in"
  "${sim_cpu[@]}" "$chrt" -r "$(( ${rt:-10} + 1 ))" "$build/hangguard-sim" --unplugged --log "$work/$k-bare-$n.log" \
    "${cmd[@]}" <"$work/sim-in" >"$work/$k-bare-$n.out" 2>"$work/$k-bare-$n.err" &
  sim=$!
  exec 3>"$work/sim-in"
  for _ in $(seq 100); do
    pid=$(awk '/ started .* as pid / { print $NF }' "$work/$k-bare-$n.log" 2>/dev/null) || true
    [[ -n $pid ]] && break
    sleep 0.1
  done
  [[ -n $pid ]] || { echo "hangguard-sim did not start ${cmd[*]}" >&2; exit 1; }
  sleep 10
  threads "$pid" >"$work/t0" && t0=$(date +%s%N)
  sleep "$bare_idle"
  threads "$pid" >"$work/t1" && t1=$(date +%s%N)
  awk -v s="$(( (t1 - t0) / 1000 ))" 'NR == FNR { ns[$1] = $3; sw[$1] = $4; next }
    { cpu += $3 - ns[$1]; wk += $4 - sw[$1] }
    END { printf "cpu %.4f\nwake %.3f\n", 100 * cpu / 1000 / s, wk * 1e6 / s }' \
    "$work/t0" "$work/t1" >>"$work/$k-bare"
  exec 3>&-
  wait "$sim" || true
}
bare_idle=$(( ${HG_BENCH_BARE_IDLE:-120} / rounds ))

echo "measuring: $rounds rounds of 10 s + idle ${half}s + load ${half}s, program, comparator and service in turn..." >&2
for n in $(seq "$rounds"); do
  round p "$n"
  round c "$n"
  round d "$n"
  bare_round p "$n"
  bare_round c "$n"
done

# |period - 500 ms| of the stamps within each phase's lines, every round: "p50 p99 max count".
periods() { # kind phase
  local n f
  for n in $(seq "$rounds"); do
    f=$work/$1-$n.dev
    read -r _ a b < <(grep "^$2 " "$work/$1-$n.phases")
    awk -v a="$a" -v b="$b" 'NR > a && NR <= b && $2 == "Heartbeat" && $1 ~ /^[0-9]+$/ {
        if (last) { d = ($1 - last) / 1e6 - 500; print (d < 0 ? -d : d) } last = $1 }' "$f"
  done | sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "n/a n/a n/a 0"; exit }
    i50 = int(0.5 * NR) + 1; i99 = int(0.99 * NR) + 1; if (i99 > NR) i99 = NR
    printf "%.3f %.3f %.3f %d\n", v[i50], v[i99], v[NR], NR }'
}
# Median and range of one key's values: "median min-max".
stat() { # file key
  awk -v k="$2" '$1 == k { print $2 }' "$1" | sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) { print "n/a n/a"; exit }
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s %s-%s\n", f(m), f(v[1]), f(v[NR]) }
    function f(x) { return x >= 1000 ? sprintf("%.0f", x) : sprintf("%.4g", x) }'
}

echo "measuring: plug to first request, census, ping stall..." >&2
inproc() { # out args...: the in-process bench, offscreen, under umockdev's preload
  local out=$1; shift
  QT_QPA_PLATFORM=offscreen umockdev-wrapper "$build/bench/app/bench_app" "$@" 2>"$out.err" |
    grep -E '^[a-z_0-9]+ ' >"$out" || { cat "$out.err" >&2; exit 1; }
}
get() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }
inproc "$work/plugs" program --seconds 1 --plugs 20
inproc "$work/rescans" program --rescans 20 --devices 20
inproc "$work/bare" bare --seconds 1
umockdev-wrapper "$build/bench/census/bench_census" --benchmark_format=csv >"$work/census.csv" \
  2>/dev/null
worst() { # benchmark name: its slowest rig's time (ms) and name
  awk -F, -v b="$1" '$1 ~ "^\"" b "/[0-9]+\"" { if ($3 > m) { m = $3; n = $1 } }
    END { printf "%.3f %s", m / 1000, n }' "$work/census.csv"
}
census=$(worst BM_Census) first=$(worst BM_FirstCensus)
stall=$(QT_QPA_PLATFORM=offscreen "$build/bench/ping_stall/bench_ping_stall" 2>/dev/null |
  awk '/^monitor,/ { v = substr($0, 46, 10) + 0; if (v > m) m = v } END { print (m == "" ? "n/a" : m) }') || stall=n/a

ratio() { awk -v p="$1" -v b="$2" 'BEGIN { if (p ~ /^[0-9.]+$/ && b ~ /^[0-9.]+$/ && b > 0) printf "%.2f", p / b; else print "n/a" }'; }
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { if (v == "" || v == "n/a") print "?"; else print (v + 0 <= l + 0) ? "meets" : "MISSES" }'; }
row() { # name program comparator goal unit [ratio-goal]: ratio-goal, when given, judges the ratio
  local r
  r=$(ratio "${2%% *}" "${3%% *}")
  local g=$4
  [[ -n ${6:-} ]] && g="$g: $(verdict "$r" "$6")"
  printf "%-44s %-22s %-22s %6s   %s\n" "$1 ($5)" "$2" "$3" "$r" "$g"
}
med() { awk '{ print $1 " (" $2 ")" }' <<<"$1"; }

printf "%-44s %-22s %-22s %6s   %s\n" "figure (median (range) unless said)" "program" "comparator" "ratio" "goal"
row "start-up to main window mapped, x$starts" "$(med "$(stat "$work/p-start" mapped_ms)")" \
  "$(med "$(stat "$work/c-start" mapped_ms)")" "<= 1.3x" ms 1.3
row "start-up to its first drawing, x$starts" "$(med "$(stat "$work/p-start" drawn_ms)")" \
  "$(med "$(stat "$work/c-start" drawn_ms)")" "" ms
row "memory VmRSS after 10 s idle, x$rounds" "$(med "$(stat "$work/p-mem" rss)")" \
  "$(med "$(stat "$work/c-mem" rss)")" "" kB
row "memory PSS after 10 s idle, x$rounds" "$(med "$(stat "$work/p-mem" pss)")" \
  "$(med "$(stat "$work/c-mem" pss)")" "<= 1.2x" kB 1.2
pc=$(stat "$work/p-idle" cpu) cc=$(stat "$work/c-idle" cpu)
row "idle CPU, ${half}s x$rounds" "$(med "$pc")" "$(med "$cc")" \
  "<= 0.05 %: $(verdict "${pc%% *}" 0.05)" "% core"
row "idle wake-ups, all threads, ${half}s x$rounds" "$(med "$(stat "$work/p-idle" wake)")" \
  "$(med "$(stat "$work/c-idle" wake)")" "<= 1.5x" "/s" 1.5
pb=$(stat "$work/p-bare" cpu)
row "  idle CPU, no watchdog plugged, ${bare_idle}s x$rounds" "$(med "$pb")" \
  "$(med "$(stat "$work/c-bare" cpu)")" "<= 0.05 %: $(verdict "${pb%% *}" 0.05)" "% core"
row "  idle wake-ups, no watchdog plugged" "$(med "$(stat "$work/p-bare" wake)")" \
  "$(med "$(stat "$work/c-bare" wake)")" "" "/s"
for ph in idle load; do
  read -r p50 p99 pmax pn < <(periods p "$ph")
  read -r c50 c99 cmax cn < <(periods c "$ph")
  if [[ $ph == idle ]]; then
    row "heartbeat |period-500| p50, $ph" "$p50" "$c50" "<= 0.1 ms: $(verdict "$p50" 0.1)" ms
    row "heartbeat |period-500| p99, $ph" "$p99" "$c99" "<= 0.3 ms: $(verdict "$p99" 0.3)" ms
  else
    row "heartbeat |period-500| p50, $ph" "$p50" "$c50" "" ms
    row "heartbeat |period-500| p99, $ph" "$p99" "$c99" "<= 0.5x" ms 0.5
  fi
  row "heartbeat |period-500| max, $ph" "$pmax" "$cmax" "" ms
  counted+="$ph $pn / $cn; "
done
# The service beside the desktop program (its column "comparator" here is the desktop program).
row "hangguardd: to its first report, x$rounds" "$(med "$(stat "$work/d-mem" first_report_ms)")" \
  "$(med "$(stat "$work/p-mem" first_report_ms)")" "a fraction of the window's" ms
row "hangguardd: VmRSS after 10 s idle, x$rounds" "$(med "$(stat "$work/d-mem" rss)")" \
  "$(med "$(stat "$work/p-mem" rss)")" "a fraction of the window's" kB
row "hangguardd: PSS after 10 s idle, x$rounds" "$(med "$(stat "$work/d-mem" pss)")" \
  "$(med "$(stat "$work/p-mem" pss)")" "" kB
row "hangguardd: idle CPU, ${daemon_idle}s x$rounds" "$(med "$(stat "$work/d-idle" cpu)")" \
  "$(med "$(stat "$work/p-idle" cpu)")" "a fraction of the window's" "% core"
read -r d50 d99 dmax dn < <(periods d idle)
read -r p50 p99 pmax pn < <(periods p idle)
row "hangguardd: heartbeat |period-500| p50, idle" "$d50" "$p50" "<= 0.1 ms: $(verdict "$d50" 0.1)" ms
row "hangguardd: heartbeat |period-500| p99, idle" "$d99" "$p99" "<= 0.3 ms: $(verdict "$d99" 0.3)" ms
counted+="hangguardd idle $dn; "
read -r d50 d99 dmax dn < <(periods d load)
read -r p50 p99 pmax pn < <(periods p load)
row "hangguardd: heartbeat |period-500| p50, load" "$d50" "$p50" "" ms
row "hangguardd: heartbeat |period-500| p99, load" "$d99" "$p99" "<= 0.2 ms: $(verdict "$d99" 0.2)" ms
row "hangguardd: heartbeat |period-500| max, load" "$dmax" "$pmax" "<= 0.5 ms: $(verdict "$dmax" 0.5)" ms
counted+="hangguardd load $dn; "
plug=$(get "$work/plugs" plug_med_ms) plugmax=$(get "$work/plugs" plug_max_ms)
row "plug to first request, median of 20" "$plug" "n/a" "< 50 ms: $(verdict "$plug" 50) (max $plugmax)" ms
rescan=$(get "$work/rescans" rescan_stall_med_ms) rescanmax=$(get "$work/rescans" rescan_stall_max_ms)
row "GUI stall per rescan, 20 HID devices, med of 20" "$rescan" "n/a" \
  "< 20 ms: $(verdict "$rescanmax" 20) (max $rescanmax)" ms
row "census, 16 GPUs, worst rig ${census#* }" "${census% *}" "n/a" "< 2 ms: $(verdict "${census% *}" 2)" ms
row "  first census (start-up) ${first#* }" "${first% *}" "n/a" "" ms
row "GUI stall during ping checks" "$stall" "$(get "$work/bare" stall_ms)" \
  "< 20 ms: $(verdict "$stall" 20)" ms
echo "heartbeat periods measured (program / comparator): ${counted% }"
echo "hangguardd rows: the service (round-robin real-time, as its unit runs it) beside the desktop program (in the comparator column), both under hangguard-sim"
echo "comparator of the ping stall: the longest gap of a 1 ms timer in an idle bare window (bench_app)"
for k in p c; do
  if [[ $k == p ]]; then echo "idle wake-ups per second per thread, program:"; else echo "comparator:"; fi
  awk -v r="$rounds" '$1 == "thread" { s[$2] += $3 } END { for (t in s) printf "  %-20s %8.2f\n", t, s[t] / r }' \
    "$work/$k-threads" | sort -k2 -gr
done
echo "load: $(nproc) busy processes; the machine's load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
# The service's heartbeat beside slow checks and writes: its own script, rows of its own.
echo "hangguardd beside slow checks and writes (bench/checks.sh, 60 s a phase):"
HG_BENCH_BUILD=$build bash "$src/bench/checks.sh" 60
