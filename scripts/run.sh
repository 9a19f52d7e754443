#!/usr/bin/env bash
# Installs what building and running need and is missing, builds HangGuard (without the tests,
# whose libraries the test command installs) and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh" --run
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_BUILD_TESTS=OFF
cmake --build "$top/build" -j "$(nproc 2>/dev/null || echo 2)" --target hangguard
exec "$top/build/hangguard"
