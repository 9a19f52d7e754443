/*
 * Builds the text of ping results: both line formats end in Stamp, and only Success carries a
 * number, formatted by FormatAverage.
 */
#include "core/ping/PingLine.h"

namespace PingLine {
namespace {

// h:m ] d/mo/yy, every number without leading zeros, the year less 2000.
QString Stamp(const QDateTime& at) {
    const QTime t = at.time();
    const QDate d = at.date();
    // 9:05 on 3 July 2024 gives "9:5 ] 3/7/24".
    return QString::number(t.hour()) + QStringLiteral(":") + QString::number(t.minute()) +
           QStringLiteral(" ] ") + QString::number(d.day()) + QStringLiteral("/") +
           QString::number(d.month()) + QStringLiteral("/") + QString::number(d.year() - 2000);
}

} // namespace

QString FormatAverage(double average, const QLocale& locale) {
    // The option is set on a copy; it makes 1234.5 print without a separator after the 1.
    QLocale l = locale;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l.toString(average, 'g', 15);
}

QString Success(const QString& host, double average, const QDateTime& at, const QLocale& locale) {
    return host + QStringLiteral(" ") + FormatAverage(average, locale) + QStringLiteral(" mc [ ") +
           Stamp(at);
}

QString Failure(const QString& host, const QDateTime& at) {
    return QStringLiteral(" Нет доступа ") + host + Stamp(at);
}

} // namespace PingLine
