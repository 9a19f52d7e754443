#pragma once

namespace Protocol {

// A reset the watchdog lists, by the watchdog's clock: the year counted from 2000, the month
// 1 to 12 (the device may send anything), the day, the hour, the minute. Apart from the rest of
// the protocol, so that a face can show the list without knowing the device.
struct StatisticsRecord {
    int year, month, day, hour, minute;

    friend bool operator==(const StatisticsRecord&, const StatisticsRecord&) = default;
};

} // namespace Protocol
