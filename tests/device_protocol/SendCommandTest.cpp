/*
 * Drives DeviceLink against a fake device that records what is written, to pin down how one output
 * buffer is reused from command to command. Send reads the device's report length, clears what the
 * previous length covered, puts the command in from byte 1 and writes as many bytes as the capped
 * length allows. Accept works the other way, copying a report into the stored entries only if the
 * product string is the watchdog's. Each test starts with a fresh link, because the remembered
 * length and both buffers carry over between calls.
 */
#include "core/device/DeviceLink.h"
#include "core/device/HidController.h"
#include "core/device/Protocol.h"

#include <gtest/gtest.h>

namespace {
class RecordingDevice final : public HidDevice {
public:
    QString product = QStringLiteral("HID HANGGUARD");
    // Tests change this between sends to act as a device with another report length.
    int length = 65;
    int capabilityReads = 0;
    std::vector<QByteArray> writes;
    QString ProductString() const override { return product; }
    int OutputReportByteLength() override {
        ++capabilityReads;
        return length;
    }
    bool Write(const uint8_t* data, int count) override {
        // Copies the bytes, so a later command that reuses the link's buffer can't alter what was
        // recorded.
        writes.emplace_back(reinterpret_cast<const char*>(data), count);
        return true;
    }
};

// Builds the expected report: byte 0 stays 0, the given bytes start at 1 and the rest is zero. The
// list may hold at most length - 1 bytes.
QByteArray Report(std::initializer_list<int> bytes1to, int length) {
    QByteArray r(length, '\0');
    int i = 1;
    for (int b : bytes1to) {
        r[i++] = static_cast<char>(b);
    }
    return r;
}
} // namespace

TEST(SendCommand, FirstCommandReadsLengthAndSendsZerosBehind) {
    DeviceLink s;
    RecordingDevice dev;
    s.Send(&dev, Protocol::RequestSettings());
    EXPECT_EQ(dev.capabilityReads, 1);
    ASSERT_EQ(dev.writes.size(), 1u);
    EXPECT_EQ(dev.writes[0], Report({90, 95, 70}, 65));
    EXPECT_EQ(s.OutputReportLength(), 65);
}

TEST(SendCommand, EachReportCarriesOnlyItsOwnBytes) {
    DeviceLink s;
    RecordingDevice dev;
    const QDateTime t(QDate(2024, 3, 15), QTime(10, 42));
    s.Send(&dev, Protocol::Heartbeat(true, t));
    s.Send(&dev, Protocol::RequestSettings());
    s.Send(&dev, Protocol::Heartbeat(false, t));
    s.Send(&dev, Protocol::ShutdownNotice());
    ASSERT_EQ(dev.writes.size(), 4u);
    EXPECT_EQ(dev.writes[0], Report({19, 47, 20, 20, 24, 3, 15, 10, 42}, 65));
    EXPECT_EQ(dev.writes[1], Report({90, 95, 70}, 65));
    EXPECT_EQ(dev.writes[2], Report({19, 47, 0, 0, 24, 3, 15, 10, 42}, 65));
    // The shutdown notice is 19, 47 and zeros, so this also shows that the date of the heartbeat
    // before it is gone.
    EXPECT_EQ(dev.writes[3], Report({19, 47}, 65));
    EXPECT_EQ(dev.capabilityReads, 4) << "the length is read before every command";
    for (const auto& w : dev.writes) {
        EXPECT_EQ(w[0], '\0') << "byte 0 is the report ID 0";
    }
}

// Six bytes hold the report ID and the first five of the nine command bytes, so the month, day,
// hour and minute are not sent.
TEST(SendCommand, ShortDeviceGetsTheHeartbeatCutToItsLength) {
    DeviceLink s;
    RecordingDevice dev;
    dev.length = 6;
    s.Send(&dev, Protocol::Heartbeat(false, QDateTime(QDate(2024, 3, 15), QTime(10, 42))));
    ASSERT_EQ(dev.writes.size(), 1u);
    EXPECT_EQ(dev.writes[0], Report({19, 47, 0, 0, 24}, 6));
}

TEST(SendCommand, ClearingUsesThePreviousLength) {
    // A device whose length grows: the bytes beyond the old length keep the values set before.
    DeviceLink s;
    RecordingDevice dev;
    dev.length = 4;
    s.Send(&dev, Protocol::Heartbeat(true, QDateTime(QDate(2024, 3, 15), QTime(10, 42))));
    dev.length = 10;
    s.Send(&dev, Protocol::SoundOn());
    ASSERT_EQ(dev.writes.size(), 2u);
    // Only four bytes go out, yet the whole heartbeat was placed in the buffer, which is why its
    // tail can show up in the next report.
    EXPECT_EQ(dev.writes[0], Report({19, 47, 20}, 4));
    // Cleared 1..3 only (old length 4); bytes 4..9 still hold the heartbeat's.
    EXPECT_EQ(dev.writes[1], Report({50, 55, 60, 20, 24, 3, 15, 10, 42}, 10));
}

TEST(SendCommand, LengthsOutsideTheBufferAreCapped) {
    // Lengths above 65 are cut to 65 and negative ones become 0. A length of 0 still leads to a
    // write call, with no bytes.
    struct Case {
        int length;
        int sent;
    } cases[] = {{0, 0}, {1, 1}, {65, 65}, {66, 65}, {4096, 65}, {-5, 0}};
    for (const auto& c : cases) {
        DeviceLink s;
        RecordingDevice dev;
        dev.length = c.length;
        s.Send(&dev, Protocol::RequestStatistics());
        // The second send is the one checked, since it runs with a previous length already stored.
        s.Send(&dev, Protocol::RequestStatistics());
        ASSERT_EQ(dev.writes.size(), 2u);
        EXPECT_EQ(dev.writes[1].size(), c.sent) << c.length;
    }
}

TEST(SendCommand, NoDeviceSendsNothingAndChangesNothing) {
    DeviceLink s;
    s.Send(nullptr, Protocol::RequestSettings());
    EXPECT_EQ(s.OutputReportLength(), 0);
    // Byte 1 would be 90 if the command had been placed before the device was checked.
    EXPECT_EQ(s.OutputReport()[1], 0);
}

TEST(AcceptInputReport, GateAndCopy) {
    DeviceLink s;
    RecordingDevice dev;
    // The explicit size is needed because the data begins with a zero byte, which would otherwise
    // end the string.
    EXPECT_TRUE(s.Accept(&dev, QByteArray("\x00\x5a\x5f\x5a\x01", 5)));
    EXPECT_EQ(s.LastInputReport()[1], 0x5a);
    EXPECT_EQ(s.LastInputReport()[4], 1);
    // A shorter report leaves the later entries as they were.
    EXPECT_TRUE(s.Accept(&dev, QByteArray("\x07\xff", 2)));
    EXPECT_EQ(s.LastInputReport()[0], 7);
    // 0xff must be stored as 255, not as the -1 a signed char would give.
    EXPECT_EQ(s.LastInputReport()[1], 255);
    EXPECT_EQ(s.LastInputReport()[2], 0x5f);

    RecordingDevice other;
    // One trailing space is enough for the report to be refused, and the stored entries must then
    // stay untouched.
    other.product = QStringLiteral("HID HANGGUARD ");
    const auto before = s.LastInputReport();
    EXPECT_FALSE(s.Accept(&other, QByteArray(10, '\x11')));
    EXPECT_EQ(s.LastInputReport(), before);
}

TEST(AcceptInputReport, LongReportsFillAtMost68Entries) {
    DeviceLink s;
    RecordingDevice dev;
    QByteArray big(300, '\x33');
    EXPECT_TRUE(s.Accept(&dev, big));
    for (int v : s.LastInputReport()) {
        EXPECT_EQ(v, 0x33);
    }
    // An empty report is accepted too, but overwrites nothing.
    EXPECT_TRUE(s.Accept(&dev, QByteArray()));
    EXPECT_EQ(s.LastInputReport()[0], 0x33);
}
