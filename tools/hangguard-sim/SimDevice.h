#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// The emulated watchdog's own side of the report protocol: what a written report means, how the
// device answers it, and the input reports it can send on its own.
namespace Sim {

using Bytes = std::vector<uint8_t>;

// Length of the emulated device's input and output reports (report-ID byte not counted).
inline constexpr size_t kReportSize = 64;

enum class Command {
    RequestSettings,
    RequestStatistics,
    Heartbeat,
    ShutdownNotice,
    ExitNotice,
    SoundOn,
    SoundOff,
    ClearStatistics,
    SetCountdown,
    Unknown,
};
std::string CommandName(Command c);
std::optional<Command> CommandFromName(const std::string& name);

// What a report written to the device (report-ID byte first) is.
Command Classify(const Bytes& written);

enum class Reply {
    SettingsReply,
    StatisticsCleared,
    StatisticsRecord,
    KeepOnReleased,
    CloseRequest
};
std::string ReplyName(Reply r);
std::optional<Reply> ReplyFromName(const std::string& name);

struct Record {
    int year; // two-digit form, as the heartbeat sends it
    int month, day, hour, minute;
};

struct DeviceState {
    bool sound = false;
    int countdown = 0; // choice index 0 to 9
    int firmware = 3;
    std::vector<Record> records;
};

// Input reports as hidraw hands them out for a device without report IDs: kReportSize bytes,
// byte 0 not decoded, the signature in bytes 1 to 3, the payload behind it.
Bytes SettingsReport(const DeviceState& s);
Bytes RecordReport(const Record& r);
// A reply without payload (StatisticsCleared, KeepOnReleased, CloseRequest); for the two replies
// with payload, the state's values (the first record, or none for an empty list).
Bytes ReplyReport(Reply r, const DeviceState& s);

// Applies one written report to the device's state and gives the reports it answers with.
std::vector<Bytes> Answer(DeviceState& s, const Bytes& written);

// True when the clock bytes 5 to 9 of a heartbeat (report-ID byte first) name the local minute
// of `now` or the minute before (the report may have been built just before the minute turned).
bool ClockMatches(const Bytes& written, std::time_t now);

// Bytes as two hex digits each, separated by blanks; trailing zeros beyond `keep` bytes are
// left out and counted instead.
std::string Hex(const Bytes& bytes, size_t keep = 10);

} // namespace Sim
