#pragma once

#include <cstddef>
#include <cstdint>

// What the program needs to know of a HID report descriptor.
struct ReportDescriptorInfo {
    // False when the descriptor is malformed (an item runs past the end, a Report ID of 0 or
    // above 255, a Pop without a Push, too deep a Push); the lengths are then 0, as Windows
    // gives all-zero capabilities for a descriptor it can't parse.
    bool valid = false;
    // The longest output report in whole bytes plus 1 for the report-ID byte (also without
    // report IDs), capped at kMaxOutputReportByteLength; 0 when there is no output report.
    int outputReportByteLength = 0;
    // The same for input reports, not capped (saturates at 65535, a 16-bit count).
    int inputReportByteLength = 0;
    // A Report ID item was seen. Best effort: also set for a malformed descriptor when the
    // item came before the fault, since hidraw then puts the ID byte first in input reports.
    bool usesReportIds = false;
};

// The output buffer holds the report-ID byte and 64 data bytes.
inline constexpr int kMaxOutputReportByteLength = 65;

// Never reads outside data[0, size).
ReportDescriptorInfo ParseReportDescriptor(const uint8_t* data, size_t size);
