#!/usr/bin/env bash
# Builds HangGuard with warnings as errors and runs every test, then builds it again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test once more.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

run_suite() {
  local dir=$1; shift
  # Both suites check the one Debian package, compiled once in build-deb/.
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_WERROR=ON \
    -DHG_BUILD_TESTS=ON "-DHG_DEB_BUILD_DIR=$top/build-deb" "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_suite "$top/build" -DHG_SANITIZE=OFF
run_suite "$top/build-asan" -DHG_SANITIZE=ON
echo "all tests passed"
