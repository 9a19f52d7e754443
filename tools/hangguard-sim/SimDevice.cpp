/*
 * Plays the watchdog's end of the report protocol on plain byte vectors, without touching a
 * device. Answer has Classify name the written report, applies it to the DeviceState passed in and
 * returns the reports to send back; ReplyReport builds a reply that nobody asked for. The state
 * belongs to the caller, and between calls nothing is remembered here. Two constant tables tie the
 * enum values to their names, and the reply table also supplies the signatures.
 */
#include "SimDevice.h"

#include "core/device/Protocol.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace Sim {

namespace {

struct CommandEntry {
    Command command;
    const char* name;
};
// Searched in both directions by CommandName and CommandFromName. The array size must follow the
// rows: too large a size would leave entries with a null name, which must not be compared with a
// string.
constexpr std::array<CommandEntry, 10> kCommands{{
    {Command::RequestSettings, "RequestSettings"},
    {Command::RequestStatistics, "RequestStatistics"},
    {Command::Heartbeat, "Heartbeat"},
    {Command::ShutdownNotice, "ShutdownNotice"},
    {Command::ExitNotice, "ExitNotice"},
    {Command::SoundOn, "SoundOn"},
    {Command::SoundOff, "SoundOff"},
    {Command::ClearStatistics, "ClearStatistics"},
    {Command::SetCountdown, "SetCountdown"},
    {Command::Unknown, "Unknown"},
}};

// Signed copies b1 to b3 into bytes 1 to 3 of the report.
struct ReplyEntry {
    Reply reply;
    const char* name;
    uint8_t b1, b2, b3;
};
constexpr std::array<ReplyEntry, 5> kReplies{{
    {Reply::SettingsReply, "SettingsReply", 90, 95, 90},
    {Reply::StatisticsCleared, "StatisticsCleared", 80, 85, 80},
    {Reply::StatisticsRecord, "StatisticsRecord", 100, 105, 100},
    {Reply::KeepOnReleased, "KeepOnReleased", 165, 80, 165},
    {Reply::CloseRequest, "CloseRequest", 95, 80, 95},
}};

// The search result is used without a check for the end, so every Reply value must have its row in
// kReplies.
const ReplyEntry& EntryOf(Reply r) {
    return *std::find_if(kReplies.begin(), kReplies.end(),
                         [r](const ReplyEntry& e) { return e.reply == r; });
}

// The report starts out all zero, so byte 0 and whatever payload the caller does not set go out as
// 0.
Bytes Signed(Reply r) {
    Bytes report(kReportSize, 0);
    const ReplyEntry& e = EntryOf(r);
    report[1] = e.b1;
    report[2] = e.b2;
    report[3] = e.b3;
    return report;
}

// The command bytes (positions 1 on) of a written report start with `prefix`.
bool StartsWith(const Bytes& written, const Protocol::Bytes& prefix, size_t n) {
    // One more than `n` because of the report-ID byte; a shorter report is no match. `n` must not
    // exceed the prefix's own length.
    if (written.size() < n + 1) {
        return false;
    }
    return std::equal(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(n),
                      written.begin() + 1);
}

// Reads a short report as if it were padded with zeros.
uint8_t At(const Bytes& b, size_t i) {
    return i < b.size() ? b[i] : 0;
}

} // namespace

std::string CommandName(Command c) {
    for (const CommandEntry& e : kCommands) {
        if (e.command == c) {
            return e.name;
        }
    }
    return "Unknown";
}

std::optional<Command> CommandFromName(const std::string& name) {
    for (const CommandEntry& e : kCommands) {
        if (name == e.name) {
            return e.command;
        }
    }
    return std::nullopt;
}

// The heartbeat prefix is compared over two bytes only, since the bytes from 3 on tell it from the
// shutdown notice; a 5 in the month byte 6 is enough to make it a heartbeat. The other commands
// need three matching bytes.
Command Classify(const Bytes& w) {
    if (StartsWith(w, Protocol::Heartbeat(false, {}), 2)) {
        // A shutdown notice is a heartbeat without flag and clock; a real heartbeat always has
        // a month of 1 or more.
        for (size_t i = 3; i <= 9; ++i) {
            if (At(w, i) != 0) {
                return Command::Heartbeat;
            }
        }
        return Command::ShutdownNotice;
    }
    const std::array<std::pair<Command, Protocol::Bytes>, 7> threeByte{{
        {Command::RequestSettings, Protocol::RequestSettings()},
        {Command::RequestStatistics, Protocol::RequestStatistics()},
        {Command::ExitNotice, Protocol::ExitNotice()},
        {Command::SoundOn, Protocol::SoundOn()},
        {Command::SoundOff, Protocol::SoundOff()},
        {Command::ClearStatistics, Protocol::ClearStatistics()},
        {Command::SetCountdown, Protocol::SetCountdown(0)},
    }};
    // For SetCountdown the comparison ends before byte 4, where Answer reads the choice, so the 0
    // used to build the prefix matches any choice.
    for (const auto& [command, bytes] : threeByte) {
        if (StartsWith(w, bytes, 3)) {
            return command;
        }
    }
    return Command::Unknown;
}

std::string ReplyName(Reply r) {
    return EntryOf(r).name;
}

std::optional<Reply> ReplyFromName(const std::string& name) {
    for (const ReplyEntry& e : kReplies) {
        if (name == e.name) {
            return e.reply;
        }
    }
    return std::nullopt;
}

Bytes SettingsReport(const DeviceState& s) {
    Bytes report = Signed(Reply::SettingsReply);
    report[4] = s.sound ? 1 : 0;
    report[5] = static_cast<uint8_t>(s.countdown);
    report[6] = static_cast<uint8_t>(s.firmware);
    return report;
}

// Byte 4 stays 0. The date and time fill bytes 5 to 9, the same positions as the clock of a
// heartbeat.
Bytes RecordReport(const Record& r) {
    Bytes report = Signed(Reply::StatisticsRecord);
    report[5] = static_cast<uint8_t>(r.year);
    report[6] = static_cast<uint8_t>(r.month);
    report[7] = static_cast<uint8_t>(r.day);
    report[8] = static_cast<uint8_t>(r.hour);
    report[9] = static_cast<uint8_t>(r.minute);
    return report;
}

Bytes ReplyReport(Reply r, const DeviceState& s) {
    if (r == Reply::SettingsReply) {
        return SettingsReport(s);
    }
    // Gives the first record only, while a RequestStatistics passed to Answer yields one report
    // for each record.
    if (r == Reply::StatisticsRecord) {
        return s.records.empty() ? Signed(r) : RecordReport(s.records.front());
    }
    return Signed(r);
}

// An empty result means the device stays silent. That is also what RequestStatistics gives when
// there are no records, and what heartbeats, notices and unknown reports get, which leave the
// state alone.
std::vector<Bytes> Answer(DeviceState& s, const Bytes& written) {
    switch (Classify(written)) {
    case Command::RequestSettings:
        return {SettingsReport(s)};
    case Command::RequestStatistics: {
        std::vector<Bytes> out;
        for (const Record& r : s.records) {
            out.push_back(RecordReport(r));
        }
        return out;
    }
    case Command::ClearStatistics:
        s.records.clear();
        return {Signed(Reply::StatisticsCleared)};
    case Command::SoundOn:
        s.sound = true;
        return {};
    case Command::SoundOff:
        s.sound = false;
        return {};
    case Command::SetCountdown:
        // The choice arrives in byte 4 but is reported back in byte 5: after a written 7 here,
        // SettingsReport puts 7 into `report[5]`.
        s.countdown = At(written, 4);
        return {};
    default:
        return {};
    }
}

bool ClockMatches(const Bytes& w, std::time_t now) {
    // Subtracting before the conversion lets localtime_r carry over hour, day and year: ten
    // seconds past midnight on 1 January, the second candidate is 23:59 on 31 December.
    for (std::time_t t : {now, now - 60}) {
        std::tm local{};
        localtime_r(&t, &local);
        // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
        const Bytes expected{
            Protocol::YearByte(local.tm_year + 1900), static_cast<uint8_t>(local.tm_mon + 1),
            static_cast<uint8_t>(local.tm_mday), static_cast<uint8_t>(local.tm_hour),
            static_cast<uint8_t>(local.tm_min)};
        bool same = true;
        for (size_t i = 0; i < expected.size(); ++i) {
            same = same && At(w, 5 + i) == expected[i];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

std::string Hex(const Bytes& bytes, size_t keep) {
    size_t shown = bytes.size();
    // Stops at the last nonzero byte or at `keep`, whichever is further on. A 64-byte report with
    // only bytes 1 to 3 set and `keep` 10 shows ten bytes and then " +54x00"; one no longer than
    // `keep` is shown in full.
    while (shown > keep && bytes[shown - 1] == 0) {
        --shown;
    }
    std::string s;
    char digits[4];
    for (size_t i = 0; i < shown; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        if (i > 0) {
            s += ' ';
        }
        s += digits;
    }
    if (shown < bytes.size()) {
        s += " +" + std::to_string(bytes.size() - shown) + "x00";
    }
    return s;
}

} // namespace Sim
