#pragma once

#include <chrono>

// Asks the scheduler to run the calling thread in short slices. A fair-share thread with a
// short slice is picked soon after it wakes even when every core is busy, so the heartbeat
// timer keeps its period under load. Kernels without custom slices ignore it; no privilege
// is needed. False when the kernel refused.
bool RequestShortTimeSlice(std::chrono::microseconds slice);
