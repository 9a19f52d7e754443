// libFuzzer entry for the report-descriptor parser: any input must parse without reading
// outside the buffer, and the result must keep the promises of its header.
#include "core/device/ReportDescriptor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ReportDescriptorInfo info = ParseReportDescriptor(data, size);
    const bool zeroWhenInvalid =
        info.valid || (info.outputReportByteLength == 0 && info.inputReportByteLength == 0);
    const bool outputInRange = info.outputReportByteLength == 0 ||
                               (info.outputReportByteLength >= 2 &&
                                info.outputReportByteLength <= kMaxOutputReportByteLength);
    const bool inputInRange =
        info.inputReportByteLength == 0 ||
        (info.inputReportByteLength >= 2 && info.inputReportByteLength <= 65535);
    if (!zeroWhenInvalid || !outputInRange || !inputInRange) {
        __builtin_trap();
    }
    return 0;
}
