/*
 * Pins the exact text of the ping log lines and of the average inside them. The tables and tests
 * hand fixed times, averages and locales straight to the static functions of PingLine and compare
 * the whole result, so a changed blank, bracket or digit fails. No widget, thread or clock takes
 * part.
 */
#include <gtest/gtest.h>

#include "core/ping/PingLine.h"

namespace {

// Passed explicitly, so the decimal mark (comma here, point in kEnglish) doesn't depend on the
// machine's locale.
const QLocale kRussian(QLocale::Russian, QLocale::Russia);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

QDateTime At(int y, int mo, int d, int h, int m) {
    return QDateTime(QDate(y, mo, d), QTime(h, m));
}

struct SuccessCase {
    const char* name;
    double average;
    QDateTime at;
    QLocale locale;
    const char* expected;
};

class SuccessLine : public ::testing::TestWithParam<SuccessCase> {};

TEST_P(SuccessLine, IsHostAverageAndStamp) {
    const SuccessCase& c = GetParam();
    EXPECT_EQ(PingLine::Success(QStringLiteral("H"), c.average, c.at, c.locale),
              QString::fromUtf8(c.expected));
}

// Stamp fields carry no leading zeros and the year is its last two digits as a number: 9:05 gives
// 9:5, 2009 gives 9 and 2000 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, SuccessLine,
    ::testing::Values(
        SuccessCase{"half_ms_comma", 15.5, At(2024, 7, 3, 9, 5), kRussian,
                    "H 15,5 mc [ 9:5 ] 3/7/24"},
        SuccessCase{"whole_ms", 15.0, At(2024, 7, 3, 9, 5), kRussian, "H 15 mc [ 9:5 ] 3/7/24"},
        SuccessCase{"zero", 0.0, At(2024, 7, 3, 9, 5), kRussian, "H 0 mc [ 9:5 ] 3/7/24"},
        SuccessCase{"year_2009", 1.5, At(2009, 12, 31, 23, 59), kRussian,
                    "H 1,5 mc [ 23:59 ] 31/12/9"},
        SuccessCase{"midnight_2000", 2.0, At(2000, 1, 1, 0, 0), kRussian, "H 2 mc [ 0:0 ] 1/1/0"},
        SuccessCase{"two_digit_fields", 7.0, At(2031, 10, 10, 10, 10), kRussian,
                    "H 7 mc [ 10:10 ] 10/10/31"},
        SuccessCase{"no_group_separator", 1234.5, At(2024, 7, 3, 9, 5), kRussian,
                    "H 1234,5 mc [ 9:5 ] 3/7/24"},
        SuccessCase{"largest_average", 4294967295.0, At(2024, 7, 3, 9, 5), kRussian,
                    "H 4294967295 mc [ 9:5 ] 3/7/24"},
        SuccessCase{"point_locale", 15.5, At(2024, 7, 3, 9, 5), kEnglish,
                    "H 15.5 mc [ 9:5 ] 3/7/24"},
        SuccessCase{"point_locale_no_comma_grouping", 100000.5, At(2024, 7, 3, 9, 5), kEnglish,
                    "H 100000.5 mc [ 9:5 ] 3/7/24"}),
    [](const auto& info) { return std::string(info.param.name); });

// The host runs straight into the hour: ya.ru at 0:07 gives "ya.ru0:7 ]".
TEST(FailureLine, HasNoBracketBeforeTheHourAndNoBlankAfterTheHost) {
    EXPECT_EQ(PingLine::Failure(QStringLiteral("H"), At(2024, 7, 3, 9, 5)),
              QStringLiteral(" Нет доступа H9:5 ] 3/7/24"));
    EXPECT_EQ(PingLine::Failure(QStringLiteral("ya.ru"), At(2009, 1, 2, 0, 7)),
              QStringLiteral(" Нет доступа ya.ru0:7 ] 2/1/9"));
}

// A third is cut to fifteen threes, while 2147483647.5 needs just eleven digits and keeps its
// half.
TEST(AverageText, HasAtMostFifteenSignificantDigits) {
    EXPECT_EQ(PingLine::FormatAverage(1.0 / 3.0, kEnglish), QStringLiteral("0.333333333333333"));
    EXPECT_EQ(PingLine::FormatAverage(2147483647.5, kRussian), QStringLiteral("2147483647,5"));
}

} // namespace
