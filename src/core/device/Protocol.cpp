/*
 * Builds the byte sequences of the commands, recognises the replies and formats both for display.
 * It keeps no state: each command is a short list of bytes that the link places after byte 0 of
 * its report. DecodeReply compares entries 1 to 3 of an input report with a table of signatures
 * and then picks out the fields that kind carries.
 */
#include "core/device/Protocol.h"

#include <QCoreApplication>

namespace Protocol {

QString ProductString() {
    return QStringLiteral("HID HANGGUARD");
}

bool IsWatchdog(const QString& productString) {
    return productString.compare(ProductString(), Qt::CaseSensitive) == 0;
}

Bytes RequestSettings() {
    return {90, 95, 70};
}
Bytes RequestStatistics() {
    return {100, 105, 100};
}

uint8_t YearByte(int year) {
    // 2025 gives 25; the mask keeps one byte, so 1999 gives 255 and 2256 gives 0.
    return static_cast<uint8_t>((year - 2000) & 0xFF);
}

// With the hold on, 7 March 2025 at 14:05 gives 19, 47, 20, 20, 25, 3, 7, 14, 5.
Bytes Heartbeat(bool keepComputerOn, const QDateTime& localTime) {
    const uint8_t hold = keepComputerOn ? 20 : 0;
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    return {19,
            47,
            hold,
            hold,
            YearByte(d.year()),
            static_cast<uint8_t>(d.month()),
            static_cast<uint8_t>(d.day()),
            static_cast<uint8_t>(t.hour()),
            static_cast<uint8_t>(t.minute())};
}

// Starts and measures like a heartbeat, but with month and day 0, which no valid date produces.
Bytes ShutdownNotice() {
    return {19, 47, 0, 0, 0, 0, 0, 0, 0};
}
Bytes ExitNotice() {
    return {60, 65, 60};
}
Bytes SoundOn() {
    return {50, 55, 60};
}
Bytes SoundOff() {
    return {70, 65, 80};
}
Bytes ClearStatistics() {
    return {80, 85, 80};
}
Bytes SetCountdown(int choiceIndex) {
    // One byte carries the index, so it has to be 0 to 255; DeviceSession::SendCountdown drops
    // negative ones before this.
    return {110, 120, 110, static_cast<uint8_t>(choiceIndex)};
}

namespace {
struct Signature {
    int b1, b2, b3;
    ReplyKind kind;
};
// The position in this table is the kind number that DecodeReply takes. No two signatures are
// equal, so a report matches at most one row.
constexpr std::array<Signature, kReplyKinds> kReplies{{
    {90, 95, 90, ReplyKind::Settings},
    {80, 85, 80, ReplyKind::StatisticsCleared},
    {100, 105, 100, ReplyKind::StatisticsRecord},
    {165, 80, 165, ReplyKind::KeepOnReleased},
    {95, 80, 95, ReplyKind::CloseRequest},
}};
} // namespace

std::optional<Reply> DecodeReply(const InputEntries& e, int kind) {
    if (kind < 0 || kind >= kReplyKinds) {
        return std::nullopt;
    }
    const Signature& s = kReplies[static_cast<size_t>(kind)];
    if (e[1] != s.b1 || e[2] != s.b2 || e[3] != s.b3) {
        return std::nullopt;
    }
    Reply r{s.kind};
    if (s.kind == ReplyKind::Settings) {
        r.settings.soundFlag = e[4];
        // 255 is turned into choice 0; other values pass unchanged.
        r.settings.countdownIndex = e[5] == 255 ? 0 : e[5];
        r.settings.firmwareVersion = e[6];
    } else if (s.kind == ReplyKind::StatisticsRecord) {
        // The record starts at entry 5; entry 4 is not used for this kind.
        r.record = StatisticsRecord{e[5], e[6], e[7], e[8], e[9]};
    }
    return r;
}

std::optional<Reply> DecodeReply(const InputEntries& e) {
    for (int kind = 0; kind < kReplyKinds; ++kind) {
        if (auto reply = DecodeReply(e, kind)) {
            return reply;
        }
    }
    return std::nullopt;
}

// The empty first name lets months 1 to 12 serve as indexes directly.
const std::array<QString, 13> MonthNames{QString(),
                                         QStringLiteral("январь"),
                                         QStringLiteral("февраль"),
                                         QStringLiteral("март"),
                                         QStringLiteral("апрель"),
                                         QStringLiteral("май"),
                                         QStringLiteral("июнь"),
                                         QStringLiteral("июль"),
                                         QStringLiteral("август"),
                                         QStringLiteral("сентябрь"),
                                         QStringLiteral("октябрь"),
                                         QStringLiteral("ноябрь"),
                                         QStringLiteral("декабрь")};

QString MonthName(int month) {
    // The month comes from the device and may be out of range; the name is then empty and the line
    // keeps its slashes, as in "25г.//7".
    if (month < 1 || month > 12) {
        return QString();
    }
    return MonthNames[static_cast<size_t>(month)];
}

// The year is printed as received, without adding 2000: 25, 3, 7, 14, 5 gives "25г./март/7 дата
// /14 ч.5мин."
QString StatisticsLine(const StatisticsRecord& r) {
    return QString::number(r.year) + QStringLiteral("г./") + MonthName(r.month) +
           QStringLiteral("/") + QString::number(r.day) + QStringLiteral(" дата /") +
           QString::number(r.hour) + QStringLiteral(" ч.") + QString::number(r.minute) +
           QStringLiteral("мин.");
}

QString FirmwareCaption(int version) {
    return QCoreApplication::translate("TMainForm", "Ханг Гард версия ") + QString::number(version);
}

QString HexLine(uint8_t reportId, const uint8_t* data, size_t size) {
    QString line = QStringLiteral("R %1  ").arg(reportId, 2, 16, QLatin1Char('0')).toUpper();
    // Six characters of prefix, then three for each byte: report 0 with bytes 90 and 95 reads "R
    // 00  5A 5F ", trailing space included.
    line.reserve(static_cast<qsizetype>(6 + size * 3));
    for (size_t i = 0; i < size; ++i) {
        line += QStringLiteral("%1 ").arg(data[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return line;
}

} // namespace Protocol
