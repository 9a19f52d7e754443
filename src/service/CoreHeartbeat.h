#pragma once

#include "checks/ports/Heartbeat.h"
#include "core/Core.h"

// The checks' actions reach the core's heartbeat through this alone.
class CoreHeartbeat final : public Heartbeat {
public:
    explicit CoreHeartbeat(Core& core) : core_(core) {}
    void WithholdNotices() override { core_.WithholdNotices(); }
    void Stop() override { core_.StopHeartbeat(); }

private:
    Core& core_;
};
