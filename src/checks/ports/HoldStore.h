#pragma once

#include "base/Result.h"

#include <optional>

// Where a hold's end is kept, so that it outlives a restart of the service.
class HoldStore {
public:
    virtual ~HoldStore() = default;
    // The end as seconds since the epoch; nothing when there is none (or it can't be read).
    virtual std::optional<qint64> Load() = 0;
    // Nothing: no hold. Why, when the end can't be kept.
    virtual Outcome Save(std::optional<qint64> end) = 0;
};
