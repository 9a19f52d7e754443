/*
 * Checks which interface language is chosen from the locale variables. Each case holds a small set
 * of variables that is handed to Translations::UiLanguage through a lookup function, so the real
 * environment of the machine running the test plays no part.
 */
#include "window/Translations.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using L = Translations::Language;

struct Case {
    std::map<std::string, QByteArray> env;
    L expected;
};

// The returned function keeps a reference to the map, so the map must outlive it. A variable that
// is not set reads as an empty QByteArray.
Translations::Environment From(const std::map<std::string, QByteArray>& env) {
    return [&env](const char* name) {
        const auto it = env.find(name);
        return it == env.end() ? QByteArray() : it->second;
    };
}

} // namespace

TEST(UiLanguage, EnglishOnlyWhenTheUserAsksForIt) {
    // In "de:en_GB:ru" the unsupported "de" is passed over and "en_GB" decides before "ru", giving
    // English; "de:fr" offers neither language and ends in Russian although LANG is English. The
    // "eo" and "enx_XX" rows require the whole language code to match, not just its first letters.
    const std::vector<Case> cases = {
        {{}, L::Russian},
        {{{"LANG", "en_US.UTF-8"}}, L::English},
        {{{"LANG", "en"}}, L::English},
        {{{"LANG", "en_GB"}}, L::English},
        {{{"LANG", "ru_RU.UTF-8"}}, L::Russian},
        {{{"LANG", "de_DE.UTF-8"}}, L::Russian},
        {{{"LANG", "C"}}, L::Russian},
        {{{"LANG", "C.UTF-8"}}, L::Russian},
        {{{"LANG", "POSIX"}}, L::Russian},
        {{{"LANG", "eo"}}, L::Russian},
        {{{"LANG", "enx_XX"}}, L::Russian},
        // LC_ALL before LC_MESSAGES before LANG.
        {{{"LC_ALL", "en_US.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, L::English},
        {{{"LC_ALL", "C.UTF-8"}, {"LANG", "en_US.UTF-8"}}, L::Russian},
        {{{"LC_ALL", "ru_RU.UTF-8"}, {"LC_MESSAGES", "en_US.UTF-8"}}, L::Russian},
        {{{"LC_MESSAGES", "en_US.UTF-8"}, {"LANG", "ru_RU.UTF-8"}}, L::English},
        {{{"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}}, L::Russian},
        {{{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, L::English},
        // LANGUAGE comes first, but never in the C locale.
        {{{"LANGUAGE", "en"}, {"LANG", "ru_RU.UTF-8"}}, L::English},
        {{{"LANGUAGE", "ru"}, {"LANG", "en_US.UTF-8"}}, L::Russian},
        {{{"LANGUAGE", "de:en_GB:ru"}, {"LANG", "de_DE.UTF-8"}}, L::English},
        {{{"LANGUAGE", "de:ru:en"}, {"LANG", "de_DE.UTF-8"}}, L::Russian},
        {{{"LANGUAGE", "de:fr"}, {"LANG", "en_US.UTF-8"}}, L::Russian},
        {{{"LANGUAGE", "en"}, {"LC_ALL", "C.UTF-8"}}, L::Russian},
        {{{"LANGUAGE", "en"}}, L::Russian},
        {{{"LANGUAGE", ""}, {"LANG", "en_US.UTF-8"}}, L::English},
    };
    for (const Case& c : cases) {
        std::string described;
        for (const auto& [k, v] : c.env) {
            described += k + "=" + v.toStdString() + " ";
        }
        EXPECT_EQ(Translations::UiLanguage(From(c.env)), c.expected) << described;
    }
}
