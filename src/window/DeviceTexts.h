#pragma once

#include "core/StatisticsRecord.h"

#include <QString>

// What the window says of the watchdog's replies. The reset line is also what the saved reset
// list holds, so it is kept byte for byte.
namespace DeviceTexts {

// The month's Russian name; empty outside 1 to 12.
QString MonthName(int month);
// "21г./март/15 дата /10 ч.42мин."
QString ResetLine(const Protocol::StatisticsRecord& record);
// The sidebar caption of a listed watchdog, from its settings reply.
QString FirmwareCaption(int version);

} // namespace DeviceTexts
