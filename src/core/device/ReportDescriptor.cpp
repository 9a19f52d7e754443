/*
 * Walks a HID report descriptor once, item by item, to find how long its reports are. Global items
 * update a running state, which Push and Pop save and restore; each Input or Output item adds size
 * times count bits to the total of the current report ID. At the end the largest total per
 * direction becomes a byte length. A malformed item ends the walk at once with zero lengths,
 * keeping only whether a report ID was seen.
 */
#include "core/device/ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

// Item types of a short item (bits 2-3 of its prefix).
constexpr int kTypeMain = 0;
constexpr int kTypeGlobal = 1;

// Main item tags.
constexpr int kTagInput = 0x8;
constexpr int kTagOutput = 0x9;

// Global item tags.
constexpr int kTagReportSize = 0x7;
constexpr int kTagReportId = 0x8;
constexpr int kTagReportCount = 0x9;
constexpr int kTagPush = 0xA;
constexpr int kTagPop = 0xB;

constexpr uint8_t kLongItemPrefix = 0xFE;

// The Linux HID core refuses deeper Push nesting, so such a device never reaches hidraw.
constexpr size_t kMaxPushDepth = 4;

constexpr int kMaxByteCount = std::numeric_limits<uint16_t>::max();

// What Push saves and Pop brings back, the report ID included. ID 0 collects the bits of a
// descriptor that declares none.
struct GlobalState {
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint32_t reportId = 0;
};

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    // Compares b with the room left above a, because the sum itself could already have wrapped.
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

// Longest report in bytes plus the report-ID byte; 0 when no report has any bits.
int LongestReport(const std::array<uint64_t, 256>& bits) {
    uint64_t longest = 0;
    for (uint64_t b : bits) {
        longest = std::max(longest, b);
    }
    if (longest == 0) {
        return 0;
    }
    // Rounds up to whole bytes before adding the ID byte: 12 bits give 1 + 1 + 1 = 3, 512 bits
    // give 64 + 0 + 1 = 65.
    const uint64_t bytes = longest / 8 + (longest % 8 != 0 ? 1 : 0) + 1;
    // The limit is applied in 64 bits, before the cast, so a huge total can't turn into a negative
    // int.
    return static_cast<int>(std::min<uint64_t>(bytes, kMaxByteCount));
}

} // namespace

ReportDescriptorInfo ParseReportDescriptor(const uint8_t* data, size_t size) {
    ReportDescriptorInfo info;
    // A null pointer counts as an empty descriptor, which is valid with both lengths 0.
    if (data == nullptr) {
        size = 0;
    }

    GlobalState state;
    std::array<GlobalState, kMaxPushDepth> stack{};
    size_t depth = 0;
    std::array<uint64_t, 256> inputBits{};
    std::array<uint64_t, 256> outputBits{};

    size_t pos = 0;
    while (pos < size) {
        const uint8_t prefix = data[pos];
        if (prefix == kLongItemPrefix) {
            // Long item: prefix, data size, tag, data. No long item tags are defined.
            if (size - pos < 3) {
                return ReportDescriptorInfo{false, 0, 0, info.usesReportIds};
            }
            const size_t dataSize = data[pos + 1];
            // Subtracting from size, after the check for 3 header bytes, keeps the comparison free
            // of wrap-around.
            if (size - pos - 3 < dataSize) {
                return ReportDescriptorInfo{false, 0, 0, info.usesReportIds};
            }
            pos += 3 + dataSize;
            continue;
        }

        // Size code 3 means four data bytes, the other codes mean themselves. Prefix 0x75 thus has
        // one data byte, type 1 and tag 7, a Report Size.
        const size_t dataSize = (prefix & 0x3) == 3 ? 4 : (prefix & 0x3);
        if (size - pos - 1 < dataSize) {
            return ReportDescriptorInfo{false, 0, 0, info.usesReportIds};
        }
        uint32_t value = 0;
        for (size_t i = 0; i < dataSize; ++i) {
            // Data is little-endian: bytes 00 02 give 512.
            value |= static_cast<uint32_t>(data[pos + 1 + i]) << (8 * i);
        }
        const int type = (prefix >> 2) & 0x3;
        const int tag = prefix >> 4;
        pos += 1 + dataSize;

        if (type == kTypeMain) {
            if (tag == kTagInput || tag == kTagOutput) {
                auto& bits = tag == kTagInput ? inputBits : outputBits;
                // Widened before multiplying, since two 32-bit factors can exceed 32 bits.
                const uint64_t itemBits =
                    static_cast<uint64_t>(state.reportSize) * state.reportCount;
                // The index stays within the 256 entries: the Report ID case rejects larger
                // values, and Pop only restores states that passed it.
                bits[state.reportId] = SaturatingAdd(bits[state.reportId], itemBits);
            }
        } else if (type == kTypeGlobal) {
            switch (tag) {
            case kTagReportSize:
                state.reportSize = value;
                break;
            case kTagReportCount:
                state.reportCount = value;
                break;
            case kTagReportId:
                if (value == 0 || value > 255) {
                    return ReportDescriptorInfo{false, 0, 0, info.usesReportIds};
                }
                state.reportId = value;
                info.usesReportIds = true;
                break;
            case kTagPush:
                if (depth == stack.size()) {
                    return ReportDescriptorInfo{false, 0, 0, info.usesReportIds};
                }
                stack[depth++] = state;
                break;
            case kTagPop:
                if (depth == 0) {
                    return ReportDescriptorInfo{false, 0, 0, info.usesReportIds};
                }
                state = stack[--depth];
                break;
            default:
                break;
            }
        }
        // Local and reserved items don't change report lengths.
    }

    info.valid = true;
    info.inputReportByteLength = LongestReport(inputBits);
    // Only the output length is capped here, as it has to fit the output buffer.
    info.outputReportByteLength = std::min(LongestReport(outputBits), kMaxOutputReportByteLength);
    return info;
}
