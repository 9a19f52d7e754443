#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The watchdog's report protocol: command bytes, reply decoding and the texts made from replies.
namespace Protocol {

using Bytes = std::vector<uint8_t>;

// The identity of a watchdog, compared exactly and case-sensitively.
QString ProductString();
bool IsWatchdog(const QString& productString);

// Command bytes for output report positions 1 to m.
Bytes RequestSettings();
Bytes RequestStatistics();
Bytes Heartbeat(bool keepComputerOn, const QDateTime& localTime);
Bytes ShutdownNotice();
Bytes ExitNotice();
Bytes SoundOn();
Bytes SoundOff();
Bytes ClearStatistics();
Bytes SetCountdown(int choiceIndex);

// The year byte of the heartbeat and of statistics records: (year - 2000) modulo 256.
uint8_t YearByte(int year);

struct SettingsReply {
    int soundFlag;      // exactly 1 means sound on; anything else carries no instruction
    int countdownIndex; // 255 already turned into 0
    int firmwareVersion;
};
struct StatisticsRecord {
    int year, month, day, hour, minute;
};
enum class ReplyKind {
    Settings,
    StatisticsCleared,
    StatisticsRecord,
    KeepOnReleased,
    CloseRequest
};
struct Reply {
    ReplyKind kind;
    SettingsReply settings{};
    StatisticsRecord record{};
};

// Data bytes of the last accepted input report, as the device sent them.
using InputEntries = std::array<uint8_t, 68>;
inline constexpr int kReplyKinds = 5;
// Tests the signature in entries 1 to 3 against reply number `kind` of the reply table (in table
// order 0 to 4) and decodes its payload when it matches.
std::optional<Reply> DecodeReply(const InputEntries& entries, int kind);
// The one reply whose signature entries 1 to 3 carry (no two signatures are alike), decoded;
// none when no signature matches.
std::optional<Reply> DecodeReply(const InputEntries& entries);

extern const std::array<QString, 13> MonthNames; // entries 1 to 12; 0 unused
QString MonthName(int month);                    // empty outside 1 to 12
QString StatisticsLine(const StatisticsRecord& r);
QString FirmwareCaption(int version);
// "R " + report ID as two hex digits + two blanks + each data byte as two hex digits and a blank.
QString HexLine(uint8_t reportId, const uint8_t* data, size_t size);

} // namespace Protocol
