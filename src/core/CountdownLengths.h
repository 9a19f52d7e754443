#pragma once

#include <optional>

// Two countdowns with different rules, named so that one is never taken for the other.

// The watchdog's own countdown, as its settings reply and SetCountdown name it: index i of the
// device's list is i + 1 minutes, 1 to 10.
struct DeviceCountdown {
    static constexpr int kMinMinutes = 1;
    static constexpr int kMaxMinutes = 10;

    int index = -1;

    static DeviceCountdown FromMinutes(int minutes) { return {minutes - kMinMinutes}; }
    bool Valid() const { return index >= 0 && index <= kMaxMinutes - kMinMinutes; }
    int Minutes() const { return index + kMinMinutes; }
    // None for an index the list doesn't have.
    std::optional<int> Seconds() const {
        return Valid() ? std::optional<int>(Minutes() * 60) : std::nullopt;
    }
};

// The program's adapter-loss countdown, as HG.ini's countdown choice names it: choice i is i + 2
// minutes, 2 to 10; -1 is no choice. It counts ticks of the half-second beat.
struct AdapterCountdown {
    static constexpr int kMinMinutes = 2;
    static constexpr int kChoices = 9;
    static constexpr int kMaxMinutes = kMinMinutes + kChoices - 1;
    static constexpr int kTicksPerMinute = 120;

    int choice = -1;

    static AdapterCountdown FromMinutes(int minutes) { return {minutes - kMinMinutes}; }
    // A stored value outside the list is no choice.
    static AdapterCountdown FromStored(int value) {
        return {value >= 0 && value < kChoices ? value : -1};
    }
    bool Chosen() const { return choice >= 0; }
    // 0 without a choice.
    int Minutes() const { return Chosen() ? choice + kMinMinutes : 0; }
    int Ticks() const { return Minutes() * kTicksPerMinute; }
};
