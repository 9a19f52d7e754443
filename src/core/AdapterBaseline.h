#pragma once

#include <QString>
#include <optional>

// The display-adapter count saved as the baseline of the loss rule, and the day of the save.
struct AdapterBaseline {
    // 0: nothing to compare with.
    int count = 0;
    // The day of the save as the program showed it then; none while nothing was saved.
    std::optional<QString> savedOn;

    bool operator==(const AdapterBaseline&) const = default;
};
