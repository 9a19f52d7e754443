/*
 * Swaps the process-wide TZ variable for an object's life and calls tzset after each change, so
 * that the C library's local-time conversions follow.
 */
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

// Sets TZ for the scope's life, then puts the old one back.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        old_ = had_ ? old : "";
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZoneScope() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    // Tells an unset TZ from an empty one.
    bool had_ = false;
    std::string old_;
};
