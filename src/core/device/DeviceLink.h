#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

struct SharedState;
class HidDevice;

// The one way an output report is written: clears what the previous command set (with the
// previous length), reads the device's output report length, puts the command in bytes 1..m
// and writes OutputReportLength bytes. Does nothing when device is null. True when the device
// took the report (the program's steps never look at it; the metrics count heartbeat failures).
bool SendCommand(SharedState& state, HidDevice* device, const std::vector<uint8_t>& bytes);

// The first half of HandleInputReport: the product-string gate and the copy of the data bytes into
// LastInputReport (at most 68 entries). False when the report is to be dropped without a trace.
bool AcceptInputReport(SharedState& state, HidDevice* device, const QByteArray& data);
