#pragma once

// What a test may reach inside the core: its parts, and a core built on a state the test holds,
// so that a step can be tried from any state the program could be in.

#include "core/Core.h"
#include "core/SharedState.h"

#include <memory>

struct CoreTestAccess {
    static std::unique_ptr<Core> Make(SharedState& state, CorePorts& ports, ErrorSink errors,
                                      CoreFace face = CoreFace::Window()) {
        return std::unique_ptr<Core>(new Core(state, ports, std::move(errors), face));
    }
    static DeviceSession& Device(Core& core) { return core.device_; }
    static AdapterWatch& Adapters(Core& core) { return core.adapters_; }
    static Countdown& AdapterLossCountdown(Core& core) { return core.countdown_; }
    static Options& CurrentOptions(Core& core) { return core.options_; }
    static ::Beat& Beat(Core& core) { return core.beat_; }
};
