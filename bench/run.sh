#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table: each figure of the program beside the
# same figure of a bare Qt Widgets window with a tray icon, measured in the same run.
# The heartbeat is taken where the emulated watchdog receives it and, on the rows below it,
# where the program's timer fires (as the bare window's is). Memory and idle CPU are read from
# outside the process of the real binary, with the emulated watchdog in hangguard-sim's
# process; start-up is the median of 9 runs without a testbed.
#   bench/run.sh [SECONDS]   heartbeat measured over SECONDS idle and as long under load
#                            (default 120; idle CPU over min(60, SECONDS))
# Environment: HG_BENCH_BUILD (build folder, default build-bench). Needs root for the ping
# stall (network namespace); that row says n/a otherwise. Run on a quiet machine.
set -euo pipefail
seconds="${1:-120}"
cpu=$(( seconds < 60 ? seconds : 60 ))
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${HG_BENCH_BUILD:-$src/build-bench}"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target bench_app bench_census bench_ping_stall hangguard hangguard-sim \
  >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/hg-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/tmp" && chmod 700 "$work/run"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run TMPDIR=$work/tmp LC_ALL=C.UTF-8
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus DBUS_SYSTEM_BUS_ADDRESS=unix:path=$work/no-bus

app() { # kind out-file args...
  local kind=$1 out=$2; shift 2
  umockdev-wrapper "$build/bench/app/bench_app" "$kind" --started "$(date +%s%N)" "$@" \
    2>"$out.err" | grep -E '^[a-z_0-9]+ ' >"$out" || { cat "$out.err" >&2; exit 1; }
}
get() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }
startup() { # kind: median start-up of 9 runs without a testbed
  for _ in 1 2 3 4 5 6 7 8 9; do
    umockdev-wrapper "$build/bench/app/bench_app" "$1" --startup-only --started "$(date +%s%N)" \
      2>/dev/null | awk '$1 == "startup_ms" { print $2 }'
  done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
# Resident memory 2 s after the start and CPU over the next $cpu s of process $1, read from
# outside: the emulated watchdog runs in another process, so none of it is counted.
resources() { # pid out-file
  local pid=$1 hz t0 t1
  hz=$(getconf CLK_TCK)
  sleep 2
  awk '/^VmRSS:/ { print "rss_kb", $2 }' "/proc/$pid/status" >"$2"
  ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }
  t0=$(ticks) && sleep "$cpu" && t1=$(ticks)
  awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$cpu" \
    'BEGIN { printf "cpu_pct %.3f\n", 100 * (b - a) / hz / s }' >>"$2"
}
# The real binary, copied alone into an empty folder, against hangguard-sim's watchdog.
program_resources() {
  mkdir -p "$work/solo" && cp "$build/hangguard" "$work/solo/"
  mkfifo "$work/sim-in"
  "$build/hangguard-sim" --program "$work/solo/hangguard" --log "$work/sim.log" \
    <"$work/sim-in" >/dev/null 2>&1 &
  local sim=$! pid=""
  exec 3>"$work/sim-in"
  for _ in $(seq 100); do
    pid=$(awk '/ started .* as pid / { print $NF }' "$work/sim.log" 2>/dev/null) || true
    [[ -n $pid ]] && break
    sleep 0.1
  done
  [[ -n $pid ]] || { echo "hangguard-sim did not start the program" >&2; exit 1; }
  resources "$pid" "$work/p-res"
  exec 3>&- # end of input ends the program
  wait "$sim" || true
}
bare_resources() { # kind out-file
  umockdev-wrapper "$build/bench/app/bench_app" "$1" --seconds $((cpu + 4)) \
    >/dev/null 2>&1 &
  local bare=$!
  resources "$bare" "$2"
  wait "$bare" || true
}

echo "measuring: idle ${seconds}s + under load ${seconds}s, for the program and the bare window..." >&2
app program "$work/p-idle" --seconds "$seconds"
app bare "$work/b-idle" --seconds "$seconds"
app program "$work/p-load" --seconds "$seconds" --load --plugs 0
app bare "$work/b-load" --seconds "$seconds" --load
echo "measuring: memory and idle CPU ${cpu}s of each process from outside, start-up x 9..." >&2
program_resources
bare_resources bare "$work/b-res"
bare_resources bare-text "$work/t-res"
pst=$(startup program) bst=$(startup bare) tst=$(startup bare-text)

umockdev-wrapper "$build/bench/census/bench_census" --benchmark_format=csv >"$work/census.csv" \
  2>/dev/null
worst() { # benchmark name: its slowest rig's time (ms) and name
  awk -F, -v b="$1" '$1 ~ "^\"" b "/[0-9]+\"" { if ($3 > m) { m = $3; n = $1 } }
    END { printf "%.3f %s", m / 1000, n }' "$work/census.csv"
}
census=$(worst BM_Census) first=$(worst BM_FirstCensus)
stall=$("$build/bench/ping_stall/bench_ping_stall" 2>/dev/null |
  awk '/^monitor,/ { v = substr($0, 46, 10) + 0; if (v > m) m = v } END { print (m == "" ? "n/a" : m) }') || stall=n/a

row() { # name program bare goal-test(text) unit
  local name=$1 p=$2 b=$3 goal=$4 unit=$5 ratio=n/a
  if [[ $b =~ ^[0-9.]+$ && $p =~ ^[0-9.]+$ ]] && awk -v b="$b" 'BEGIN { exit !(b > 0) }'; then
    ratio=$(awk -v p="$p" -v b="$b" 'BEGIN { printf "%.2f", p / b }')
  fi
  printf "%-40s %12s %12s %8s   %s\n" "$name ($unit)" "$p" "$b" "$ratio" "$goal"
}
verdict() { awk -v v="$1" -v l="$2" 'BEGIN { if (v == "" || v == "n/a") print "?"; else print (v + 0 <= l + 0) ? "meets" : "MISSES" }'; }

pm=$(get "$work/p-idle" period_med_ms) pp=$(get "$work/p-idle" period_p99_ms)
lm=$(get "$work/p-load" period_med_ms) lp=$(get "$work/p-load" period_p99_ms)
plug=$(get "$work/p-idle" plug_med_ms) plugmax=$(get "$work/p-idle" plug_max_ms)
pcpu=$(get "$work/p-res" cpu_pct) bcpu=$(get "$work/b-res" cpu_pct)
prss=$(get "$work/p-res" rss_kb) brss=$(get "$work/b-res" rss_kb)
rssratio=$(awk -v p="$prss" -v b="$brss" 'BEGIN { printf "%.2f", p / b }')
stratio=$(awk -v p="$pst" -v b="$bst" 'BEGIN { printf "%.2f", p / b }')

printf "%-40s %12s %12s %8s   %s\n" "figure" "program" "bare Qt" "ratio" "goal"
row "heartbeat |period-500| median, idle" "$pm" "$(get "$work/b-idle" period_med_ms)" "" ms
row "heartbeat |period-500| p99, idle" "$pp" "$(get "$work/b-idle" period_p99_ms)" "p99 <= 2 ms: $(verdict "$pp" 2)" ms
row "heartbeat |period-500| median, load" "$lm" "$(get "$work/b-load" period_med_ms)" "" ms
row "heartbeat |period-500| p99, load" "$lp" "$(get "$work/b-load" period_p99_ms)" "p99 <= 2 ms: $(verdict "$lp" 2)" ms
row "  its timer's ticks p99, idle" "$(get "$work/p-idle" timer_p99_ms)" "$(get "$work/b-idle" period_p99_ms)" "" ms
row "  its timer's ticks p99, load" "$(get "$work/p-load" timer_p99_ms)" "$(get "$work/b-load" period_p99_ms)" "" ms
row "plug to first request, median" "$plug" "n/a" "< 50 ms: $(verdict "$plug" 50) (max $plugmax)" ms
row "census, 16 GPUs, worst rig ${census#* }" "${census% *}" "n/a" "< 2 ms: $(verdict "${census% *}" 2)" ms
row "  first census (start-up) ${first#* }" "${first% *}" "n/a" "" ms
row "GUI stall during ping checks" "$stall" "$(get "$work/b-idle" stall_ms)" "< 20 ms: $(verdict "$stall" 20)" ms
row "idle CPU, watchdog attached, ${cpu}s" "$pcpu" "$bcpu" "< 0.2 %: $(verdict "$pcpu" 0.2)" "% core"
row "resident memory" "$prss" "$brss" "<= 1.3x: $(verdict "$rssratio" 1.3)" kB
row "start-up to window shown, median of 9" "$pst" "$bst" "<= 1.5x: $(verdict "$stratio" 1.5)" ms
echo "beside a bare window with one line of text (it loads the fonts too):"
row "  resident memory" "$prss" "$(get "$work/t-res" rss_kb)" "" kB
row "  start-up to window shown" "$pst" "$tst" "" ms
echo "heartbeats counted: idle $(get "$work/p-idle" heartbeats), load $(get "$work/p-load" heartbeats) (program)"
