/*
 * Checks ParseReportDescriptor against whole device descriptors, short item sequences and broken
 * input. Each table row, a Case, goes through one parameterised test body, which parses the bytes
 * with ParseExact and compares validity, both report lengths and the use of report IDs. Small
 * builders such as Count and Id let Concat assemble a descriptor item by item. Two plain tests add
 * a null buffer and every prefix of the real descriptors.
 */
#include "core/device/ReportDescriptor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Parses from a heap block of exactly the descriptor's size, so a read past its end is caught
// by AddressSanitizer.
ReportDescriptorInfo ParseExact(const Bytes& bytes) {
    // An empty descriptor gives a zero-length block whose pointer is still not null, so it is a
    // different input from the one in NullBufferIsEmpty.
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), block.get());
    return ParseReportDescriptor(block.get(), bytes.size());
}

// Joins the parts in the order given. The order matters: size, count and report ID are state that
// applies to the main items after them, so kSize8 and a Count must stand before the kOutput they
// describe.
Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Real-world descriptors.
const Bytes kVendor64 = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00,
                         0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01,
                         0x81, 0x02, 0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};
const Bytes kVendorWithIds = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26,
                              0xFF, 0x00, 0x75, 0x08, 0x85, 0x01, 0x95, 0x10, 0x09, 0x01,
                              0x81, 0x02, 0x95, 0x08, 0x09, 0x01, 0x91, 0x02, 0x85, 0x02,
                              0x95, 0x20, 0x09, 0x01, 0x91, 0x02, 0xC0};
const Bytes kVendor8 = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08,
                        0x95, 0x08, 0x91, 0x02, 0x95, 0x08, 0x81, 0x02, 0xC0};
const Bytes kKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
const Bytes kMouseWithId = {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x01, 0x09, 0x01, 0xA1,
                            0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15, 0x00, 0x25, 0x01,
                            0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81,
                            0x03, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F,
                            0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0};

// One table row. output and input are whole report lengths in bytes with the report ID byte
// counted in, or 0 where there is no such report. An invalid row expects 0 for both, while usesIds
// may still be true.
struct Case {
    // Becomes part of the gtest test name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    std::string name;
    Bytes descriptor;
    bool valid;
    int output;
    int input;
    bool usesIds;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Case; without
// it a failing row would be printed as raw object bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class ParseCase : public ::testing::TestWithParam<Case> {};

// Windows counts the report ID byte even when the device uses no IDs, so n data bytes are expected
// as n + 1: 8 bytes give 9. Invalid rows are compared in full too, so half-counted lengths left
// behind by a fault would fail here.
TEST_P(ParseCase, GivesLengthsAsWindowsCapabilities) {
    const Case& c = GetParam();
    const ReportDescriptorInfo info = ParseExact(c.descriptor);
    EXPECT_EQ(info.valid, c.valid);
    EXPECT_EQ(info.outputReportByteLength, c.output);
    EXPECT_EQ(info.inputReportByteLength, c.input);
    EXPECT_EQ(info.usesReportIds, c.usesIds);
}

// Report Size 8 (75 08) and Report Count n (95 n) before an Output (91 02) or Input (81 02).
const Bytes kSize8 = {0x75, 0x08};
// Holds a one-byte count, so 255 is the most it can express; rows that need more spell out the
// two-byte or four-byte item.
Bytes Count(uint8_t n) {
    return {0x95, n};
}
const Bytes kOutput = {0x91, 0x02};
const Bytes kInput = {0x81, 0x02};
// Push saves size, count and report ID together, and Pop brings all three back.
const Bytes kPush = {0xA4};
const Bytes kPop = {0xB4};
// Valid for 1 to 255; Id(0) builds an item the parser must reject.
Bytes Id(uint8_t id) {
    return {0x85, id};
}

// With several report IDs the length is that of the longest report, not the sum of all. A
// descriptor without an output report is still valid and gives output length 0.
INSTANTIATE_TEST_SUITE_P(
    RealDevices, ParseCase,
    ::testing::Values(Case{"vendor_64_byte_reports_no_ids", kVendor64, true, 65, 65, false},
                      Case{"vendor_with_report_ids", kVendorWithIds, true, 33, 17, true},
                      Case{"vendor_8_byte_output", kVendor8, true, 9, 9, false},
                      Case{"boot_keyboard_led_output", kKeyboard, true, 2, 9, false},
                      Case{"mouse_with_id_no_output", kMouseWithId, true, 0, 4, true}),
    [](const auto& info) { return info.param.name; });

// One rule per row. Bits are summed before rounding: 9 fields of 1 bit make 2 bytes, and 3 with
// the ID byte. Sums are kept per report ID: ID 1 gets 4 + 4 bytes, ID 2 gets 6, so the result is
// 9. Output is capped at 65, input only at 65535. The data of long_item_skipped looks like an
// Output item; reading it would give 15 instead of 8. In pop_restores_report_id the last 4 bytes
// go back to ID 1, so ID 2 stays at 16 and the length is 17, not 21.
INSTANTIATE_TEST_SUITE_P(
    Items, ParseCase,
    ::testing::Values(
        Case{"empty_descriptor", {}, true, 0, 0, false},
        Case{"bits_round_up_to_bytes", {0x75, 0x01, 0x95, 0x09, 0x91, 0x02}, true, 3, 0, false},
        Case{"items_of_one_report_add_up", Concat({kSize8, Count(4), kOutput, Count(4), kOutput}),
             true, 9, 0, false},
        Case{"longest_report_id_wins",
             Concat({kSize8, Id(1), Count(4), kOutput, Id(2), Count(12), kOutput, Id(3), Count(2),
                     kOutput}),
             true, 13, 0, true},
        Case{"same_id_in_two_places_adds_up",
             Concat({kSize8, Id(1), Count(4), kOutput, Id(2), Count(6), kOutput, Id(1), Count(4),
                     kOutput}),
             true, 9, 0, true},
        Case{"output_over_64_bytes_capped", Concat({kSize8, Count(100), kOutput, kInput}), true, 65,
             101, false},
        Case{"two_byte_count", Concat({kSize8, {0x96, 0x00, 0x01}, kOutput, kInput}), true, 65, 257,
             false},
        Case{"four_byte_count", Concat({kSize8, {0x97, 0x20, 0x00, 0x00, 0x00}, kOutput}), true, 33,
             0, false},
        Case{"huge_size_times_count_saturates",
             {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x91, 0x02, 0x81, 0x02},
             true,
             65,
             65535,
             false},
        Case{"feature_reports_not_counted",
             Concat({kSize8, Count(40), {0xB1, 0x02}, Count(2), kOutput}), true, 3, 0, false},
        Case{"local_items_ignored",
             Concat({kSize8, Count(3), {0x09, 0x01, 0x19, 0x01, 0x29, 0x05}, kOutput}), true, 4, 0,
             false},
        Case{"long_item_skipped",
             Concat({kSize8, Count(7), {0xFE, 0x02, 0x10, 0x91, 0x02}, kOutput}), true, 8, 0,
             false},
        Case{"long_item_without_data", Concat({{0xFE, 0x00, 0x10}, kSize8, Count(7), kOutput}),
             true, 8, 0, false},
        Case{"pop_restores_size_and_count",
             Concat({kSize8, Count(2), kPush, {0x75, 0x10}, Count(32), kInput, kPop, kOutput}),
             true, 3, 65, false},
        Case{"pop_restores_report_id",
             Concat({kSize8, Count(4), Id(1), kPush, Id(2), Count(16), kOutput, kPop, kOutput}),
             true, 17, 0, true},
        Case{"push_four_deep", Concat({kPush, kPush, kPush, kPush, kPop, kPop, kPop, kPop}), true,
             0, 0, false}),
    [](const auto& info) { return info.param.name; });

// Most rows start with a good 8-byte output, so the expected 0 shows that a fault discards lengths
// already counted. usesIds is not discarded: an ID read before the fault is still reported. The
// stack holds four saved states, so the fifth Push is a fault, as is a Pop with nothing saved.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ParseCase,
    ::testing::Values(
        Case{"short_item_data_cut", Concat({kSize8, Count(8), kOutput, {0x26, 0xFF}}), false, 0, 0,
             false},
        Case{"four_byte_item_cut", Concat({kSize8, Count(8), kOutput, {0x97, 0x01, 0x02}}), false,
             0, 0, false},
        Case{"long_item_header_cut", Concat({kSize8, Count(8), kOutput, {0xFE, 0x05}}), false, 0, 0,
             false},
        Case{"long_item_data_cut",
             Concat({kSize8, Count(8), kOutput, {0xFE, 0x05, 0x10, 0x01, 0x02}}), false, 0, 0,
             false},
        Case{"report_id_zero", Concat({kSize8, Count(8), Id(0), kOutput}), false, 0, 0, false},
        Case{"report_id_above_255", Concat({kSize8, Count(8), {0x86, 0x00, 0x01}, kOutput}), false,
             0, 0, false},
        Case{"ids_seen_before_fault_reported",
             Concat({kSize8, Count(8), Id(1), kOutput, {0x26, 0xFF}}), false, 0, 0, true},
        Case{"pop_without_push", Concat({kSize8, Count(8), kPop, kOutput}), false, 0, 0, false},
        Case{"push_five_deep", Concat({kPush, kPush, kPush, kPush, kPush}), false, 0, 0, false}),
    [](const auto& info) { return info.param.name; });

// A null pointer counts as an empty descriptor whatever size comes with it: the 10 here must not
// lead to a read.
TEST(ReportDescriptor, NullBufferIsEmpty) {
    const ReportDescriptorInfo info = ParseReportDescriptor(nullptr, 10);
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.outputReportByteLength, 0);
    EXPECT_EQ(info.inputReportByteLength, 0);
}

// Every cut of a real descriptor parses inside its buffer; an output length once reached never
// shrinks as more items come, and the full descriptor gives the full result.
TEST(ReportDescriptor, EveryPrefixStaysInsideBuffer) {
    for (const Bytes* full : {&kVendor64, &kVendorWithIds, &kVendor8, &kKeyboard, &kMouseWithId}) {
        int lastValidOutput = 0;
        for (size_t n = 0; n <= full->size(); ++n) {
            const Bytes prefix(full->begin(), full->begin() + static_cast<std::ptrdiff_t>(n));
            const ReportDescriptorInfo info = ParseExact(prefix);
            // A prefix that ends inside an item is invalid and reports 0. It is left out of the
            // comparison below, since that 0 would look like a shrinking length.
            if (!info.valid) {
                EXPECT_EQ(info.outputReportByteLength, 0) << "prefix " << n;
                continue;
            }
            EXPECT_GE(info.outputReportByteLength, lastValidOutput) << "prefix " << n;
            lastValidOutput = info.outputReportByteLength;
        }
        // The last pass of the loop parsed the full descriptor, so this fails if that pass was
        // invalid and left an older, shorter length behind.
        EXPECT_EQ(lastValidOutput, ParseExact(*full).outputReportByteLength);
        EXPECT_TRUE(ParseExact(*full).valid);
    }
}

} // namespace
