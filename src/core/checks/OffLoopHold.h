#pragma once

#include "core/SerialWriter.h"
#include "core/checks/MaintenanceHold.h"

#include <memory>

// A hold store whose saves run on a writer thread, so a hold set, released or ended never waits
// on the file system. A save answers with the outcome of the save before; the last one is waited
// for when this goes, a few seconds at most. The load, once at the start, reads in place.
class OffLoopHold final : public HoldStore {
public:
    // Shared: a save still hanging when this goes keeps its store.
    OffLoopHold(std::shared_ptr<HoldStore> store, const QString& what)
        : store_(std::move(store)), writer_(what) {}

    std::optional<qint64> Load() override { return store_->Load(); }
    Outcome Save(std::optional<qint64> end) override {
        const std::optional<QString> before = writer_.LastError();
        writer_.Post([store = store_, end] { return store->Save(end); });
        if (before) {
            return Fail(*before);
        }
        return {};
    }

    // Waits for the saves posted so far, for at most cap; false when one still runs.
    bool Flush(std::chrono::milliseconds cap) { return writer_.Flush(cap); }

private:
    std::shared_ptr<HoldStore> store_;
    SerialWriter writer_;
};
