#!/usr/bin/env bash
# Installs what is missing, builds HangGuard and starts it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" -j "$(nproc 2>/dev/null || echo 2)" --target hangguard
exec "$top/build/hangguard"
