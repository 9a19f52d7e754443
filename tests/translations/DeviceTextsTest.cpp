// The window's texts of the watchdog's replies: the reset list's line (also what the saved list
// holds) and the firmware caption, in Russian and in the English face.
#include "window/DeviceTexts.h"
#include "window/Translations.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    Protocol::StatisticsRecord record;
    const char* line;
};

TEST(DeviceTexts, ResetLines) {
    const LineCase cases[] = {
        {{21, 3, 15, 10, 42}, "21г./март/15 дата /10 ч.42мин."},
        {{24, 12, 1, 0, 5}, "24г./декабрь/1 дата /0 ч.5мин."},
        {{24, 1, 31, 23, 59}, "24г./январь/31 дата /23 ч.59мин."},
        // The device may send any month: no name then.
        {{24, 0, 1, 0, 5}, "24г.//1 дата /0 ч.5мин."},
        {{24, 13, 1, 0, 5}, "24г.//1 дата /0 ч.5мин."},
        {{255, 255, 255, 255, 255}, "255г.//255 дата /255 ч.255мин."},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(DeviceTexts::ResetLine(c.record), QString::fromUtf8(c.line)) << c.line;
    }
}

TEST(DeviceTexts, MonthNames) {
    const char* const names[] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                 "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
    for (int month = 1; month <= 12; ++month) {
        EXPECT_EQ(DeviceTexts::MonthName(month), QString::fromUtf8(names[month - 1])) << month;
    }
    for (int month : {-1, 0, 13, 256}) {
        EXPECT_TRUE(DeviceTexts::MonthName(month).isEmpty()) << month;
    }
}

TEST(DeviceTexts, FirmwareCaptionInBothFaces) {
    EXPECT_EQ(DeviceTexts::FirmwareCaption(3), QStringLiteral("Ханг Гард версия 3"));
    {
        Translations english(Translations::Language::English);
        ASSERT_TRUE(english.Loaded());
        EXPECT_EQ(DeviceTexts::FirmwareCaption(255), QStringLiteral("HangGuard version 255"));
    }
    EXPECT_EQ(DeviceTexts::FirmwareCaption(0), QStringLiteral("Ханг Гард версия 0"));
}

} // namespace
