/*
 * Now() returns the stored time, which moves only when assigned.
 */
#pragma once

#include "core/Clock.h"

class FakeClock final : public Clock {
public:
    QDateTime now = QDateTime(QDate(2024, 3, 15), QTime(10, 42));
    QDateTime Now() const override { return now; }
};
