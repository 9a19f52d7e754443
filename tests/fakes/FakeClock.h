#pragma once

#include "core/ports/Clock.h"

class FakeClock final : public Clock {
public:
    QDateTime now = QDateTime(QDate(2024, 3, 15), QTime(10, 42));
    // Moved only by Advance: a change of now alone is a step of the wall clock.
    std::chrono::milliseconds monotonic{3600 * 1000};
    QDateTime Now() const override { return now; }
    std::chrono::milliseconds Monotonic() const override { return monotonic; }
    // Time passing: both clocks move on together.
    void Advance(std::chrono::milliseconds by) {
        now = now.addMSecs(by.count());
        monotonic += by;
    }
};
