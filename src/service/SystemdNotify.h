#pragma once

#include <chrono>

// The service manager's notification socket (sd_notify). Without one (run by hand) each call
// does nothing.
namespace SystemdNotify {

void Ready();
void Stopping();
// A keep-alive for WatchdogSec=.
void Alive();
// How often Alive() must come, or zero when the manager watches nothing.
std::chrono::milliseconds AliveInterval();

} // namespace SystemdNotify
