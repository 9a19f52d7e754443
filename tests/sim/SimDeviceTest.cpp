#include "SimDevice.h"

#include "core/device/Protocol.h"

#include <gtest/gtest.h>

namespace {

using Sim::Bytes;
using Sim::Command;

// An output report as the program writes it: report ID 0, the command bytes, zeros up to 65.
Bytes Written(const Protocol::Bytes& command) {
    // The zero fill supplies both the report ID at index 0 and the padding, so command byte n
    // lands at index n + 1: {90, 95, 90} becomes 0, 90, 95, 90, 0 and so on. The command may have
    // at most 64 bytes, as the copy checks no bound.
    Bytes w(65, 0);
    std::copy(command.begin(), command.end(), w.begin() + 1);
    return w;
}

// What the program decodes from an input report of the emulated device.
std::optional<Protocol::Reply> Decode(const Bytes& report) {
    Protocol::InputEntries e{};
    // Only the length common to both is copied; entries past a shorter report keep the value they
    // got from the empty braces.
    for (size_t i = 0; i < report.size() && i < e.size(); ++i) {
        e[i] = report[i];
    }
    std::optional<Protocol::Reply> found;
    // Goes on after a match on purpose: a report that fits two kinds is ambiguous and must fail
    // the test. EXPECT is used since ASSERT can't return from a function with a result.
    for (int kind = 0; kind < Protocol::kReplyKinds; ++kind) {
        if (auto r = Protocol::DecodeReply(e, kind)) {
            EXPECT_FALSE(found.has_value()) << "two replies match";
            found = r;
        }
    }
    return found;
}

QDateTime At(int y, int mo, int d, int h, int mi) {
    return {QDate(y, mo, d), QTime(h, mi)};
}

TEST(SimClassify, EveryCommandOfTheProgramIsRecognised) {
    const struct {
        Protocol::Bytes bytes;
        Command expected;
    } cases[] = {
        {Protocol::RequestSettings(), Command::RequestSettings},
        {Protocol::RequestStatistics(), Command::RequestStatistics},
        {Protocol::Heartbeat(true, At(2024, 3, 15, 10, 42)), Command::Heartbeat},
        {Protocol::Heartbeat(false, At(2000, 1, 1, 0, 0)), Command::Heartbeat},
        {Protocol::ShutdownNotice(), Command::ShutdownNotice},
        {Protocol::ExitNotice(), Command::ExitNotice},
        {Protocol::SoundOn(), Command::SoundOn},
        {Protocol::SoundOff(), Command::SoundOff},
        {Protocol::ClearStatistics(), Command::ClearStatistics},
        {Protocol::SetCountdown(9), Command::SetCountdown},
        {{1, 2, 3}, Command::Unknown},
        {{90, 95, 90}, Command::Unknown}, // a reply signature is no command
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sim::Classify(Written(c.bytes)), c.expected)
            << Sim::Hex(Written(c.bytes)) << " taken for " << Sim::CommandName(c.expected);
    }
}

TEST(SimClassify, ShortOrEmptyReportsAreUnknownOrShort) {
    EXPECT_EQ(Sim::Classify({}), Command::Unknown);
    // Two signature bytes don't settle it: 90, 95 begins the request 90, 95, 70 as well as the
    // reply 90, 95, 90, so the byte at index 3 decides.
    EXPECT_EQ(Sim::Classify({0, 90, 95}), Command::Unknown);
    // A report cut after the signature still names its command.
    EXPECT_EQ(Sim::Classify({0, 90, 95, 70}), Command::RequestSettings);
}

TEST(SimNames, RoundTrip) {
    for (Command c : {Command::RequestSettings, Command::Heartbeat, Command::ShutdownNotice,
                      Command::SetCountdown, Command::Unknown}) {
        EXPECT_EQ(Sim::CommandFromName(Sim::CommandName(c)), c);
    }
    for (Sim::Reply r :
         {Sim::Reply::SettingsReply, Sim::Reply::StatisticsCleared, Sim::Reply::StatisticsRecord,
          Sim::Reply::KeepOnReleased, Sim::Reply::CloseRequest}) {
        EXPECT_EQ(Sim::ReplyFromName(Sim::ReplyName(r)), r);
    }
    // A string that names no command gives an empty optional, not Command::Unknown, which has a
    // name of its own. Case counts too.
    EXPECT_FALSE(Sim::CommandFromName("heartbeat").has_value());
}

TEST(SimAnswer, RequestSettingsGivesTheStateTheProgramDecodes) {
    Sim::DeviceState s;
    s.sound = true;
    s.countdown = 4;
    s.firmware = 7;
    const auto replies = Sim::Answer(s, Written(Protocol::RequestSettings()));
    // Must stop the test here, as the lines below index the first reply.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].size(), Sim::kReportSize);
    const auto r = Decode(replies[0]);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, Protocol::ReplyKind::Settings);
    EXPECT_EQ(r->settings.soundFlag, 1);
    EXPECT_EQ(r->settings.countdownIndex, 4);
    EXPECT_EQ(r->settings.firmwareVersion, 7);

    s.sound = false;
    // Unlike [], at() throws when there is no reply, which the framework reports as a failure of
    // this test.
    const auto off = Decode(Sim::Answer(s, Written(Protocol::RequestSettings())).at(0));
    ASSERT_TRUE(off.has_value());
    // Only the value 1 means sound on; which other value stands for off is left open.
    EXPECT_NE(off->settings.soundFlag, 1);
}

TEST(SimAnswer, RequestStatisticsGivesOneRecordEachInOrder) {
    Sim::DeviceState s;
    s.records = {{24, 3, 15, 10, 42}, {24, 12, 1, 0, 5}};
    const auto replies = Sim::Answer(s, Written(Protocol::RequestStatistics()));
    ASSERT_EQ(replies.size(), 2u);
    const auto first = Decode(replies[0]);
    const auto second = Decode(replies[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->record, (Protocol::StatisticsRecord{24, 3, 15, 10, 42}));
    EXPECT_EQ(second->record, (Protocol::StatisticsRecord{24, 12, 1, 0, 5}));

    s.records.clear();
    EXPECT_TRUE(Sim::Answer(s, Written(Protocol::RequestStatistics())).empty());
}

TEST(SimAnswer, CommandsChangeTheState) {
    Sim::DeviceState s;
    s.records = {{24, 3, 15, 10, 42}};
    // On comes before off, so the off check can't pass merely on the state's initial value. Each
    // call has to run before the field it changes is looked at.
    EXPECT_TRUE(Sim::Answer(s, Written(Protocol::SoundOn())).empty());
    EXPECT_TRUE(s.sound);
    EXPECT_TRUE(Sim::Answer(s, Written(Protocol::SoundOff())).empty());
    EXPECT_FALSE(s.sound);
    EXPECT_TRUE(Sim::Answer(s, Written(Protocol::SetCountdown(2))).empty());
    EXPECT_EQ(s.countdown, 2);

    // Unlike the settings commands above, clearing is confirmed by a report. The record put in at
    // the start makes the empty list afterwards meaningful.
    const auto cleared = Sim::Answer(s, Written(Protocol::ClearStatistics()));
    ASSERT_EQ(cleared.size(), 1u);
    const auto r = Decode(cleared[0]);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->kind, Protocol::ReplyKind::StatisticsCleared);
    EXPECT_TRUE(s.records.empty());

    // Heartbeats and notices are taken without an answer and change nothing.
    const Sim::DeviceState before = s;
    for (const auto& c : {Protocol::Heartbeat(true, At(2024, 1, 1, 1, 1)),
                          Protocol::ShutdownNotice(), Protocol::ExitNotice()}) {
        EXPECT_TRUE(Sim::Answer(s, Written(c)).empty());
    }
    EXPECT_EQ(s.sound, before.sound);
    EXPECT_EQ(s.countdown, before.countdown);
}

TEST(SimReplies, SignalsDecodeAsTheirKind) {
    const struct {
        Sim::Reply reply;
        Protocol::ReplyKind kind;
    } cases[] = {
        {Sim::Reply::SettingsReply, Protocol::ReplyKind::Settings},
        {Sim::Reply::StatisticsCleared, Protocol::ReplyKind::StatisticsCleared},
        {Sim::Reply::StatisticsRecord, Protocol::ReplyKind::StatisticsRecord},
        {Sim::Reply::KeepOnReleased, Protocol::ReplyKind::KeepOnReleased},
        {Sim::Reply::CloseRequest, Protocol::ReplyKind::CloseRequest},
    };
    for (const auto& c : cases) {
        // Even with an empty second argument the report must carry its kind's signature, and
        // Decode also checks that no second kind fits it.
        const auto r = Decode(Sim::ReplyReport(c.reply, {}));
        ASSERT_TRUE(r.has_value()) << Sim::ReplyName(c.reply);
        EXPECT_EQ(r->kind, c.kind) << Sim::ReplyName(c.reply);
    }
}

TEST(SimClock, MatchesTheLocalMinuteOrTheOneBefore) {
    // The expected times below are UTC, so the local zone is fixed first; tzset makes the C
    // library take up the new value. It stays set for whatever runs later in this process.
    setenv("TZ", "UTC", 1);
    tzset();
    // 2024-03-15 10:42:30 UTC
    const std::time_t now = 1710499350;
    const auto hb = [](int y, int mo, int d, int h, int mi) {
        return Written(Protocol::Heartbeat(false, At(y, mo, d, h, mi)));
    };
    EXPECT_TRUE(Sim::ClockMatches(hb(2024, 3, 15, 10, 42), now));
    EXPECT_TRUE(Sim::ClockMatches(hb(2024, 3, 15, 10, 41), now));
    // The clock stands at 10:42:30, so a report may lag into the minute before, but 10:43 is ahead
    // and 10:40 is two minutes back.
    EXPECT_FALSE(Sim::ClockMatches(hb(2024, 3, 15, 10, 43), now));
    EXPECT_FALSE(Sim::ClockMatches(hb(2024, 3, 15, 10, 40), now));
    // From here each case is off in one field only, so a comparison that left out the hour, day,
    // month or year would be caught.
    EXPECT_FALSE(Sim::ClockMatches(hb(2024, 3, 15, 11, 42), now));
    EXPECT_FALSE(Sim::ClockMatches(hb(2024, 3, 16, 10, 42), now));
    EXPECT_FALSE(Sim::ClockMatches(hb(2024, 4, 15, 10, 42), now));
    EXPECT_FALSE(Sim::ClockMatches(hb(2025, 3, 15, 10, 42), now));
    // Across midnight of a new year the minute before is the old year's.
    const std::time_t newYear = 1735689610; // 2025-01-01 00:00:10 UTC
    // The step back has to be made on the whole time: at 00:00 the minute before differs in all
    // five fields.
    EXPECT_TRUE(Sim::ClockMatches(hb(2024, 12, 31, 23, 59), newYear));
    EXPECT_TRUE(Sim::ClockMatches(hb(2025, 1, 1, 0, 0), newYear));
}

TEST(SimHex, TrailingZerosAreCounted) {
    EXPECT_EQ(Sim::Hex({0x00, 0x5A, 0xFF}), "00 5A FF");
    Bytes b(65, 0);
    b[1] = 0x13;
    // The last nonzero byte is at index 1, within the 3 shown, so the other 65 - 3 = 62 zeros are
    // only counted.
    EXPECT_EQ(Sim::Hex(b, 3), "00 13 00 +62x00");
    b[64] = 1;
    // A nonzero byte beyond the limit forces the full dump: 65 pairs of digits and 64 spaces, 194
    // characters.
    EXPECT_EQ(Sim::Hex(b, 3).size(), 65u * 3 - 1);
}

} // namespace
