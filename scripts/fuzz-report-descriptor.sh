#!/usr/bin/env bash
# Fuzzes the report-descriptor parser for a bounded time (seconds, default 60) with clang's
# libFuzzer under ASan/UBSan. New inputs go to a scratch corpus; the seeds stay untouched.
set -euo pipefail
seconds="${1:-60}"
src="$(cd "$(dirname "$0")/.." && pwd)"
build="${HG_FUZZ_BUILD:-$src/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$src" -B "$build" -G Ninja -DHG_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_report_descriptor
corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
"$build/tests/device_descriptor/fuzz_report_descriptor" -max_total_time="$seconds" \
  -max_len=4096 "$corpus" "$src/tests/fixtures/descriptors"
