/*
 * Checks the byte-level protocol functions without a device: commands are compared as exact byte
 * lists, replies are decoded from hand-built entry arrays, and the display texts are compared
 * whole. Reply tests build their input with Entries and pass it to DecodeAny, which tries the
 * kinds one at a time and so also shows that no two signatures overlap. The tests share no state,
 * so their order doesn't matter.
 */
#include "core/device/Protocol.h"

#include <gtest/gtest.h>

using namespace Protocol;

namespace {
// Widens the bytes to int so that a failed comparison prints numbers rather than characters.
std::vector<int> Ints(const Bytes& b) {
    return std::vector<int>(b.begin(), b.end());
}

// The first value lands at index 0, ahead of the signature, and entries not given stay 0. The list
// must not be longer than InputEntries, as nothing checks the index.
InputEntries Entries(std::initializer_list<int> dataBytes) {
    InputEntries e{};
    int i = 0;
    for (int b : dataBytes) {
        e[static_cast<size_t>(i++)] = b;
    }
    return e;
}

std::optional<Reply> DecodeAny(const InputEntries& e) {
    std::optional<Reply> found;
    for (int k = 0; k < kReplyKinds; ++k) {
        if (auto r = DecodeReply(e, k)) {
            // A second match is reported but doesn't stop the loop, so the last matching kind is
            // returned.
            EXPECT_FALSE(found.has_value()) << "two signatures matched";
            found = r;
        }
    }
    return found;
}
} // namespace

TEST(CommandBytes, TableOfCommands) {
    // The 37 seconds must appear nowhere in the heartbeat: its last bytes are 24, 3, 15, 10, 42,
    // ending with the minute.
    const QDateTime t(QDate(2024, 3, 15), QTime(10, 42, 37));
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<int> expected;
    } cases[] = {
        {"RequestSettings", RequestSettings(), {90, 95, 70}},
        {"RequestStatistics", RequestStatistics(), {100, 105, 100}},
        {"Heartbeat keep-on", Heartbeat(true, t), {19, 47, 20, 20, 24, 3, 15, 10, 42}},
        {"Heartbeat", Heartbeat(false, t), {19, 47, 0, 0, 24, 3, 15, 10, 42}},
        {"ShutdownNotice", ShutdownNotice(), {19, 47, 0, 0, 0, 0, 0, 0, 0}},
        {"ExitNotice", ExitNotice(), {60, 65, 60}},
        {"SoundOn", SoundOn(), {50, 55, 60}},
        {"SoundOff", SoundOff(), {70, 65, 80}},
        {"ClearStatistics", ClearStatistics(), {80, 85, 80}},
        {"SetCountdown 3 min", SetCountdown(2), {110, 120, 110, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ints(c.bytes), c.expected) << c.name;
    }
}

// The year wraps in both directions: 2256 - 2000 = 256 gives 0, and 1999 - 2000 = -1 gives 255.
TEST(CommandBytes, YearByteIsYearMinus2000Modulo256) {
    EXPECT_EQ(YearByte(2024), 24);
    EXPECT_EQ(YearByte(2000), 0);
    EXPECT_EQ(YearByte(2255), 255);
    EXPECT_EQ(YearByte(2256), 0);
    EXPECT_EQ(YearByte(1999), 255);
}

// Sound, countdown and version follow the signature at entries 4, 5 and 6. A countdown of 255 is
// read as index 0, while 12 passes unchanged; a version of 255 is kept as it is.
TEST(ReplyDecoding, SettingsReplyFields) {
    struct Case {
        int sound, countdown, version;
        int expectedCountdown;
    } cases[] = {{1, 4, 3, 4}, {0, 255, 7, 0}, {2, 9, 255, 9}, {1, 12, 1, 12}};
    for (const auto& c : cases) {
        const auto r = DecodeAny(Entries({0, 90, 95, 90, c.sound, c.countdown, c.version}));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->kind, ReplyKind::Settings);
        EXPECT_EQ(r->settings.soundFlag, c.sound);
        EXPECT_EQ(r->settings.countdownIndex, c.expectedCountdown);
        EXPECT_EQ(r->settings.firmwareVersion, c.version);
    }
}

TEST(ReplyDecoding, EachSignatureAndNoOther) {
    struct Case {
        std::initializer_list<int> data;
        std::optional<ReplyKind> kind;
    } cases[] = {
        {{0, 80, 85, 80}, ReplyKind::StatisticsCleared},
        {{0, 100, 105, 100, 0, 21, 3, 15, 10, 42}, ReplyKind::StatisticsRecord},
        {{0, 165, 80, 165}, ReplyKind::KeepOnReleased},
        {{0, 95, 80, 95}, ReplyKind::CloseRequest},
        {{90, 95, 90, 0}, std::nullopt}, // signature one byte too early
        {{0, 90, 95, 91}, std::nullopt},
        {{0, 0, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto r = DecodeAny(Entries(c.data));
        // Both must agree on whether there is a reply before either is dereferenced below.
        ASSERT_EQ(r.has_value(), c.kind.has_value());
        if (r) {
            EXPECT_EQ(r->kind, *c.kind);
        }
        // The program's one decode finds the same reply.
        const auto once = DecodeReply(Entries(c.data));
        ASSERT_EQ(once.has_value(), c.kind.has_value());
        if (once) {
            EXPECT_EQ(once->kind, *c.kind);
        }
    }
    // The record's year is at entry 5 and its minute at entry 9; entry 4 lies between the
    // signature and the date.
    const auto rec = DecodeAny(Entries({0, 100, 105, 100, 0, 21, 3, 15, 10, 42}));
    EXPECT_EQ(rec->record.year, 21);
    EXPECT_EQ(rec->record.minute, 42);
}

// Numbers are not padded, so minute 5 prints as "5". Months 0 and 13 have no name and leave the
// space between the slashes empty.
TEST(Texts, StatisticsLines) {
    EXPECT_EQ(StatisticsLine({21, 3, 15, 10, 42}),
              QStringLiteral("21г./март/15 дата /10 ч.42мин."));
    EXPECT_EQ(StatisticsLine({24, 12, 1, 0, 5}), QStringLiteral("24г./декабрь/1 дата /0 ч.5мин."));
    EXPECT_EQ(StatisticsLine({24, 0, 1, 0, 5}), QStringLiteral("24г.//1 дата /0 ч.5мин."));
    EXPECT_EQ(StatisticsLine({24, 13, 1, 0, 5}), QStringLiteral("24г.//1 дата /0 ч.5мин."));
}

TEST(Texts, FirmwareCaptionAndHexLine) {
    EXPECT_EQ(FirmwareCaption(3), QStringLiteral("Ханг Гард версия 3"));
    const uint8_t data[] = {0x00, 0x5A, 0x5F, 0x5A, 0x01, 0x03, 0x05};
    EXPECT_EQ(HexLine(0, data, sizeof data), QStringLiteral("R 00  00 5A 5F 5A 01 03 05 "));
    const uint8_t ab[] = {0xab};
    EXPECT_EQ(HexLine(0xfe, ab, 1), QStringLiteral("R FE  AB "));
    // With size 0 the data pointer may be null, and only the report ID prefix is printed.
    EXPECT_EQ(HexLine(7, nullptr, 0), QStringLiteral("R 07  "));
}

// The whole string must match: a space at either end, other letter case or a missing last letter
// each make it a different device.
TEST(Identity, ProductStringIsExactAndCaseSensitive) {
    EXPECT_TRUE(IsWatchdog(QStringLiteral("HID HANGGUARD")));
    for (const char* other : {"HID HangGuard", "hid hangguard", "HID HANGGUARD ", " HID HANGGUARD",
                              "", "HID HANGGUAR"}) {
        EXPECT_FALSE(IsWatchdog(QString::fromUtf8(other))) << other;
    }
}
