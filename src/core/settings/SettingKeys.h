#pragma once

#include <QString>
#include <span>

// Every value the program keeps in HG.ini. Each is a section of its own holding the one key
// "CheckboxVal".
enum class Setting {
    HideAtStart,
    StartAtLogOn,
    KeepComputerOn,
    WatchAdapters,
    ShutdownNotice,
    RebootByProgram,
    UseHgInReboot,
    CountdownChoice,
    BaselineCount,
    BaselineDate,
    CountAdaptersAtBoot,
    DesktopNotices,
    NewestListedReset,
};

struct SettingKey {
    enum class Type { Bool, Integer, Text };
    Setting setting;
    const char* section;
    Type type;
    int defaultNumber;       // Bool and Integer
    const char* defaultText; // Text, UTF-8
};

// The key of every section.
inline const QString kSettingValueKey = QStringLiteral("CheckboxVal");

// The table of keys, in the order the start-up reads them.
std::span<const SettingKey> SettingKeys();
const SettingKey& KeyOf(Setting setting);
QString SectionOf(Setting setting);
