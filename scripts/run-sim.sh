#!/usr/bin/env bash
# Installs what is missing, builds HangGuard and the emulated watchdog (hangguard-sim), and
# starts the program against the emulated device: no hardware needed. Commands typed on stdin
# go to the simulator (send KeepOnReleased, send CloseRequest, unplug, plug, ...); end of input
# (Ctrl-D) ends the program. Arguments are passed on to hangguard-sim.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_BUILD_TESTS=ON
cmake --build "$top/build" -j "$(nproc 2>/dev/null || echo 2)" --target hangguard hangguard-sim
exec "$top/build/hangguard-sim" --program "$top/build/hangguard" --sound 1 --firmware 7 \
  --countdown 4 "$@"
