/*
 * Gives the wall time with a fixed UTC offset, and a steady time in milliseconds.
 */
#include "platform/linux/time/SystemClock.h"

#include <ctime>
#include <time.h>

namespace {
constexpr qint64 kZoneReadEvery = 60 * 1000;
}

QDateTime SystemClock::Now() const {
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // A clock set back makes the difference negative, which would put off the next zone read until
    // the clock caught up.
    if (zoneReadAt_ == 0 || ms - zoneReadAt_ >= kZoneReadEvery || ms < zoneReadAt_) {
        tzset();
        zoneReadAt_ = ms;
    }
    // localtime_r uses the zone as last read, without reading it again.
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    if (localtime_r(&secs, &local) == nullptr) {
        return QDateTime::currentDateTime();
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, static_cast<int>(local.tm_gmtoff));
}

std::chrono::milliseconds SystemClock::Monotonic() const {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    // Whole milliseconds, cut down: 5 s and 250900000 ns give 5250.
    return std::chrono::milliseconds(qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}
