#pragma once

#include "core/ports/Autorun.h"

// The service has no log-on entry of its own: systemd starts it ("systemctl enable").
class NoAutorun final : public Autorun {
public:
    void SetAutorun(const QString&, bool) override {}
};
