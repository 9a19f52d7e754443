#!/usr/bin/env bash
# Fuzzes the parsers of outside input with clang's libFuzzer under ASan/UBSan: the input reports
# (through the main window), the HID report descriptor, the settings file, the service's
# checks.conf and the requests and answers of its command socket.
#   scripts/fuzz.sh [SECONDS]      each target for SECONDS (default 60)
# A longer session, e.g. an hour each:   scripts/fuzz.sh 3600
# Environment: HG_FUZZ_BUILD (build folder, default build-fuzz), HG_FUZZ_JOBS (build jobs).
# Any crash, hang (a single input over 10 s), sanitizer report or leak fails the run; the
# input that did it is kept in the build folder (crash-*, timeout-*, leak-*) for replaying:
#   build-fuzz/tests/<folder>/<target> build-fuzz/fuzz-artifacts/<target>/crash-...
# New inputs go to a scratch corpus in the build folder; the seeds in tests/fixtures stay as
# they are.
set -euo pipefail
seconds="${1:-60}"
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${HG_FUZZ_BUILD:-$src/build-fuzz}"
jobs="${HG_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# name, folder, seeds, longest input, more options. The window keeps a line per report in its
# history list, so per-input leak checks would flag every run; its leaks are checked at exit.
# Reports longer than a few hundred bytes only make the hex line slower.
targets=(
  "fuzz_input_report tests/input_report tests/fixtures/input-reports 300 -detect_leaks=0"
  "fuzz_report_descriptor tests/device_descriptor tests/fixtures/descriptors 4096"
  "ini_fuzz tests/settings tests/fixtures/ini 65536"
  "checks_config_fuzz tests/checks tests/fixtures/checks 8192"
  "control_request_fuzz tests/service tests/fixtures/control-requests 1024"
)

CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHG_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_input_report fuzz_report_descriptor ini_fuzz \
  checks_config_fuzz control_request_fuzz

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8
# A smaller quarantine keeps long sessions under the memory limit.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:quarantine_size_mb=64"
export LSAN_OPTIONS="suppressions=$src/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The window's settings file and Qt's runtime folder go to a scratch folder.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/hg-fuzz.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export TMPDIR="$scratch" XDG_RUNTIME_DIR="$scratch"
chmod 700 "$scratch"

failed=()
for t in "${targets[@]}"; do
  read -r name dir seeds maxlen more <<<"$t"
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  echo "== $name: ${seconds}s"
  if ! "$build/$dir/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$maxlen" ${more:-} -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$corpus" "$src/$seeds" 2>"$build/fuzz-$name.log"; then
    tail -n 60 "$build/fuzz-$name.log"
    failed+=("$name")
  else
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)" "$build/fuzz-$name.log" || true
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing FAILED: ${failed[*]} (inputs in $build/fuzz-artifacts)"
  exit 1
fi
echo "fuzzing passed"
