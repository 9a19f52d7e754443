#include "core/device/DeviceLink.h"

#include "core/SharedState.h"
#include "core/ports/HidController.h"
#include "core/device/Protocol.h"
#include "core/device/WriteLog.h"

#include <algorithm>

bool SendCommand(SharedState& state, HidDevice* device, const std::vector<uint8_t>& bytes) {
    if (device == nullptr) {
        return false;
    }
    auto& report = state.OutputReport;
    const int bufferSize = static_cast<int>(report.size());
    const int previous = std::min(state.OutputReportLength, bufferSize);
    for (int i = 1; i < previous; ++i) {
        report[static_cast<size_t>(i)] = 0;
    }
    // A length beyond the 65-byte buffer is capped, so nothing is read past it.
    state.OutputReportLength = std::clamp(device->OutputReportByteLength(), 0, bufferSize);
    const size_t m = std::min(bytes.size(), report.size() - 1);
    std::copy_n(bytes.begin(), m, report.begin() + 1);
    const bool written = device->Write(report.data(), state.OutputReportLength);
    NoteDeviceWrite(*device, written, state.OutputReportLength);
    return written;
}

bool AcceptInputReport(SharedState& state, HidDevice* device, const QByteArray& data) {
    if (device == nullptr || !Protocol::IsWatchdog(device->ProductString())) {
        return false;
    }
    const size_t n = std::min(static_cast<size_t>(data.size()), state.LastInputReport.size());
    for (size_t i = 0; i < n; ++i) {
        state.LastInputReport[i] = static_cast<uint8_t>(data[static_cast<qsizetype>(i)]);
    }
    return true;
}
