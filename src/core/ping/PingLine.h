#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The lines of the ping log. The time is the moment the check completed; the locale supplies the
// decimal separator of the average (the user's regional settings in the program).
namespace PingLine {

// General format: at most 15 significant digits, no trailing zeros, no group separator.
QString FormatAverage(double average, const QLocale& locale);

// host + " " + average + " mc [ " + h:m + " ] " + d/mo/yy
QString Success(const QString& host, double average, const QDateTime& at, const QLocale& locale);

// " Нет доступа " + host + h:m + " ] " + d/mo/yy (no opening bracket, no blank before the hour)
QString Failure(const QString& host, const QDateTime& at);

} // namespace PingLine
