/*
 * Reads durations and byte sizes, and writes durations back as text. Both parsers share one split
 * into a positive whole number and an optional unit letter, then scale it by their own units. Each
 * tests its limit before scaling, so the multiplication or shift can't overflow.
 */
#include "checks/Duration.h"

#include <limits>

namespace {

// 604800 seconds, or 604800000 ms, which fits a 32-bit int.
constexpr qint64 kMaxDurationSeconds = 7 * 86400;

// The number and the letter after it; letter is 0 without one.
bool Split(QStringView text, qint64* number, QChar* letter) {
    const QStringView t = text.trimmed();
    if (t.isEmpty()) {
        return false;
    }
    QStringView digits = t;
    *letter = QChar();
    if (!t.back().isDigit()) {
        *letter = t.back().toLower();
        digits = t.chopped(1);
    }
    // A unit alone, like "m", leaves no digits. Twelve digits always fit a qint64.
    if (digits.isEmpty() || digits.size() > 12) {
        return false;
    }
    // Refuses signs, fractions, a space before the unit ("5 m") and digits outside ASCII, which
    // isDigit above lets through.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    bool ok = false;
    *number = digits.toLongLong(&ok);
    return ok && *number > 0;
}

} // namespace

std::optional<std::chrono::seconds> ParseDuration(QStringView text) {
    qint64 n = 0;
    QChar unit;
    if (!Split(text, &n, &unit)) {
        return std::nullopt;
    }
    // "90m" gives 90 * 60 = 5400 seconds. "8d" is refused below, as 604800 / 86400 allows 7.
    qint64 scale = 1;
    if (unit == QLatin1Char('m')) {
        scale = 60;
    } else if (unit == QLatin1Char('h')) {
        scale = 3600;
    } else if (unit == QLatin1Char('d')) {
        scale = 86400;
    } else if (!unit.isNull() && unit != QLatin1Char('s')) {
        return std::nullopt;
    }
    // A week at most: the timers that wait for it count milliseconds in an int.
    if (n > kMaxDurationSeconds / scale) {
        return std::nullopt;
    }
    return std::chrono::seconds(n * scale);
}

std::optional<qint64> ParseByteSize(QStringView text) {
    qint64 n = 0;
    QChar unit;
    if (!Split(text, &n, &unit)) {
        return std::nullopt;
    }
    // Units are powers of 1024: "512K" becomes 512 << 10 = 524288. The letter is already in lower
    // case.
    int shift = 0;
    if (unit == QLatin1Char('k')) {
        shift = 10;
    } else if (unit == QLatin1Char('m')) {
        shift = 20;
    } else if (unit == QLatin1Char('g')) {
        shift = 30;
    } else if (!unit.isNull() && unit != QLatin1Char('b')) {
        return std::nullopt;
    }
    if (n > (std::numeric_limits<qint64>::max() >> shift)) {
        return std::nullopt;
    }
    return n << shift;
}

QString DurationText(std::chrono::seconds d) {
    qint64 s = d.count();
    QString out;
    // Hours are the largest unit, so two days read "48h". Zero parts are left out, except that a
    // duration of zero gives "0s".
    if (s >= 3600) {
        out += QStringLiteral("%1h").arg(s / 3600);
        s %= 3600;
    }
    if (s >= 60) {
        out += QStringLiteral("%1m").arg(s / 60);
        s %= 60;
    }
    if (s > 0 || out.isEmpty()) {
        out += QStringLiteral("%1s").arg(s);
    }
    return out;
}
