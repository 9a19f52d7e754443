#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>

// The durations and sizes of checks.conf: "30s", "5m", "1h", "2d" (a bare number is seconds,
// a week at most);
// "200M", "1G", "512K" (a bare number is bytes). Nothing when the text is not one, is zero
// or doesn't fit.
std::optional<std::chrono::seconds> ParseDuration(QStringView text);
std::optional<qint64> ParseByteSize(QStringView text);

// As the file writes it: "90s" -> "1m30s".
QString DurationText(std::chrono::seconds d);
