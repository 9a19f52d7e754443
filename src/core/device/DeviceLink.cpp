/*
 * Moves bytes between the session and a HID device through two fixed buffers. Send rebuilds the
 * output report for each command and writes it at the device's own length; Accept keeps the data
 * of a report only when it comes from a watchdog. The length stored by one Send tells the next how
 * much to clear.
 */
#include "core/device/DeviceLink.h"

#include "core/device/HidController.h"
#include "core/device/WriteLog.h"

#include <algorithm>

bool DeviceLink::Send(HidDevice* device, const std::vector<uint8_t>& bytes) {
    if (device == nullptr) {
        return false;
    }
    auto& report = outputReport_;
    const int bufferSize = static_cast<int>(report.size());
    const int previous = std::min(outputReportLength_, bufferSize);
    for (int i = 1; i < previous; ++i) {
        report[static_cast<size_t>(i)] = 0;
    }
    // A length beyond the 65-byte buffer is capped, so nothing is read past it.
    outputReportLength_ = std::clamp(device->OutputReportByteLength(), 0, bufferSize);
    // Byte 0 is never set here and stays 0: a 9-byte heartbeat lands in bytes 1 to 9, and at most
    // 64 bytes fit.
    const size_t m = std::min(bytes.size(), report.size() - 1);
    std::copy_n(bytes.begin(), m, report.begin() + 1);
    const bool written = device->Write(report.data(), outputReportLength_);
    NoteDeviceWrite(*device, written, outputReportLength_);
    return written;
}

bool DeviceLink::Accept(HidDevice* device, const QByteArray& data) {
    if (device == nullptr || !Protocol::IsWatchdog(device->ProductString())) {
        return false;
    }
    const size_t n = std::min(static_cast<size_t>(data.size()), lastInputReport_.size());
    for (size_t i = 0; i < n; ++i) {
        lastInputReport_[i] = static_cast<uint8_t>(data[static_cast<qsizetype>(i)]);
    }
    return true;
}
