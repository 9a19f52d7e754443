#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table: each figure of the program beside the
# same figure of a bare Qt Widgets window with a tray icon, measured in the same run.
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
cmake --build "$build" --target bench_app bench_census bench_ping_stall >/dev/null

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

echo "measuring: idle ${seconds}s + under load ${seconds}s, for the program and the bare window..." >&2
app program "$work/p-idle" --seconds "$seconds" --cpu-seconds "$cpu"
app bare "$work/b-idle" --seconds "$seconds" --cpu-seconds "$cpu"
app program "$work/p-load" --seconds "$seconds" --load --plugs 0
app bare "$work/b-load" --seconds "$seconds" --load

census=$(umockdev-wrapper "$build/bench/census/bench_census" --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"BM_Census\/[0-9]+"/ { if ($3 > m) { m = $3; n = $1 } } END { printf "%.3f %s", m / 1000, n }')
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
pcpu=$(get "$work/p-idle" cpu_pct) bcpu=$(get "$work/b-idle" cpu_pct)
prss=$(get "$work/p-idle" rss_kb) brss=$(get "$work/b-idle" rss_kb)
pst=$(get "$work/p-idle" startup_ms) bst=$(get "$work/b-idle" startup_ms)
rssratio=$(awk -v p="$prss" -v b="$brss" 'BEGIN { printf "%.2f", p / b }')
stratio=$(awk -v p="$pst" -v b="$bst" 'BEGIN { printf "%.2f", p / b }')

printf "%-40s %12s %12s %8s   %s\n" "figure" "program" "bare Qt" "ratio" "goal"
row "heartbeat |period-500| median, idle" "$pm" "$(get "$work/b-idle" period_med_ms)" "" ms
row "heartbeat |period-500| p99, idle" "$pp" "$(get "$work/b-idle" period_p99_ms)" "p99 <= 2 ms: $(verdict "$pp" 2)" ms
row "heartbeat |period-500| median, load" "$lm" "$(get "$work/b-load" period_med_ms)" "" ms
row "heartbeat |period-500| p99, load" "$lp" "$(get "$work/b-load" period_p99_ms)" "p99 <= 2 ms: $(verdict "$lp" 2)" ms
row "plug to first request, median" "$plug" "n/a" "< 50 ms: $(verdict "$plug" 50) (max $plugmax)" ms
row "census, 16 GPUs, worst rig ${census#* }" "${census% *}" "n/a" "< 2 ms: $(verdict "${census% *}" 2)" ms
row "GUI stall during ping checks" "$stall" "$(get "$work/b-idle" stall_ms)" "< 20 ms: $(verdict "$stall" 20)" ms
row "idle CPU, watchdog attached, ${cpu}s" "$pcpu" "$bcpu" "< 0.2 %: $(verdict "$pcpu" 0.2)" "% core"
row "resident memory" "$prss" "$brss" "<= 1.3x: $(verdict "$rssratio" 1.3)" kB
row "start-up to window shown" "$pst" "$bst" "<= 1.5x: $(verdict "$stratio" 1.5)" ms
echo "heartbeats counted: idle $(get "$work/p-idle" heartbeats), load $(get "$work/p-load" heartbeats) (program)"
