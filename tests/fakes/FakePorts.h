/*
 * Records what the code under test asks of the system ports in public fields, and emits the ports'
 * signals when a test calls Change() or End().
 */
#pragma once

#include "core/ports/AdapterSource.h"
#include "core/ports/Rebooter.h"
#include "core/ports/SessionEnd.h"
#include "core/ports/Autorun.h"

#include <QStringList>
#include <vector>

class FakeAutorun final : public Autorun {
public:
    struct Call {
        QString name;
        bool enable;
    };
    std::vector<Call> calls;
    void SetAutorun(const QString& name, bool enable) override { calls.push_back({name, enable}); }
};

class FakeDeviceNodeWatcher final : public DeviceNodeWatcher {
public:
    void Change() { emit DevNodesChanged(); }
};

class FakeRebooter final : public Rebooter {
public:
    int calls = 0;
    /* What Reboot() returns; the call is counted either way, so a refused reboot still shows in
       calls. */
    bool accept = true;
    bool Reboot() override {
        ++calls;
        return accept;
    }
};

class FakeSessionEnd final : public SessionEnd {
public:
    int releases = 0;
    void Release() override { ++releases; }
    void End() { emit Ending(); }
};
