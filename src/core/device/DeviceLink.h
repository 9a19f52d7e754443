#pragma once

#include "core/device/Protocol.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <vector>

class HidDevice;

// The report buffers of the watchdog link: the output report every command is written through,
// and the data bytes of the last accepted input report.
class DeviceLink {
public:
    // The one way an output report is written: clears what the previous command set (with the
    // previous length), reads the device's output report length, puts the command in bytes 1..m
    // and writes OutputReportLength bytes. Does nothing when device is null. True when the
    // device took the report (the program's steps never look at it; the metrics count heartbeat
    // failures).
    bool Send(HidDevice* device, const std::vector<uint8_t>& bytes);

    // The first half of ShowRead: the product-string gate and the copy of the data bytes into
    // LastInputReport (at most 68 entries). False when the report is to be dropped without a
    // trace.
    bool Accept(HidDevice* device, const QByteArray& data);

    const std::array<uint8_t, 65>& OutputReport() const { return outputReport_; }
    int OutputReportLength() const { return outputReportLength_; }
    const Protocol::InputEntries& LastInputReport() const { return lastInputReport_; }

private:
    std::array<uint8_t, 65> outputReport_{};
    int outputReportLength_ = 0;
    Protocol::InputEntries lastInputReport_{};
};
