/*
 * Builds the window's texts from a watchdog's reply fields; only the firmware caption goes through
 * translation, so reset lines read the same in every interface language.
 */
#include "window/DeviceTexts.h"

#include <QCoreApplication>

#include <array>

namespace DeviceTexts {

QString MonthName(int month) {
    static const std::array<QString, 12> kNames{
        QStringLiteral("январь"),  QStringLiteral("февраль"), QStringLiteral("март"),
        QStringLiteral("апрель"),  QStringLiteral("май"),     QStringLiteral("июнь"),
        QStringLiteral("июль"),    QStringLiteral("август"),  QStringLiteral("сентябрь"),
        QStringLiteral("октябрь"), QStringLiteral("ноябрь"),  QStringLiteral("декабрь")};
    // Checked before indexing: month 0 would become -1 and wrap to a huge index in the unsigned
    // cast.
    if (month < 1 || month > 12) {
        return QString();
    }
    return kNames[static_cast<size_t>(month - 1)];
}

QString ResetLine(const Protocol::StatisticsRecord& r) {
    // Numbers are not padded, so minute 5 gives "5мин."; month 13 leaves its place empty, as
    // "г.//".
    return QString::number(r.year) + QStringLiteral("г./") + MonthName(r.month) +
           QStringLiteral("/") + QString::number(r.day) + QStringLiteral(" дата /") +
           QString::number(r.hour) + QStringLiteral(" ч.") + QString::number(r.minute) +
           QStringLiteral("мин.");
}

QString FirmwareCaption(int version) {
    return QCoreApplication::translate("TMainForm", "Ханг Гард версия ") + QString::number(version);
}

} // namespace DeviceTexts
