/*
 * Loads the settings into a StoredSettings, writes single values back, and turns the stored values
 * into the Options and AdapterBaseline the program works with. Load follows the key table, so a
 * new row there is read without a change here. Writes go straight to the file, or as tasks to
 * writes_ when that is set. Both ways end in the WriteTo overloads, which pick the IniFile call by
 * the value's type.
 */
#include "core/settings/Settings.h"

#include "core/CountdownLengths.h"
#include "core/settings/IniFile.h"
#include "core/settings/SettingsWrites.h"

bool StoredSettings::Bool(Setting s) const {
    return Integer(s) != 0;
}

// Bool and Integer settings share numbers_, a Bool as 0 or 1. A setting that was never loaded
// gives the table's default, so an empty StoredSettings is usable.
int StoredSettings::Integer(Setting s) const {
    const auto it = numbers_.find(s);
    return it != numbers_.end() ? it->second : KeyOf(s).defaultNumber;
}

QString StoredSettings::Text(Setting s) const {
    const auto it = texts_.find(s);
    return it != texts_.end() ? it->second : QString::fromUtf8(KeyOf(s).defaultText);
}

Settings::Settings(const QString& folder) : folder_(folder) {}

QString Settings::ComputePath() const {
    return folder_ + QStringLiteral("/HG.ini");
}

StoredSettings Settings::Load() {
    path_ = ComputePath();
    // A save cut short by a reset leaves its temporary file beside the settings.
    IniFile::RemoveLeftovers(path_);
    StoredSettings stored;
    // One object for all rows, so the file is opened and parsed once, not per setting.
    IniFile ini(path_);
    for (const SettingKey& key : SettingKeys()) {
        const QString section = QString::fromLatin1(key.section);
        switch (key.type) {
        case SettingKey::Type::Bool:
            stored.numbers_[key.setting] =
                ini.ReadBool(section, kSettingValueKey, key.defaultNumber != 0) ? 1 : 0;
            break;
        case SettingKey::Type::Integer:
            stored.numbers_[key.setting] =
                ini.ReadInteger(section, kSettingValueKey, key.defaultNumber);
            break;
        case SettingKey::Type::Text:
            stored.texts_[key.setting] =
                ini.ReadString(section, kSettingValueKey, QString::fromUtf8(key.defaultText));
            break;
        }
    }
    return stored;
}

namespace {

void WriteTo(IniFile& ini, const QString& section, bool value) {
    ini.WriteBool(section, kSettingValueKey, value);
}

void WriteTo(IniFile& ini, const QString& section, int value) {
    ini.WriteInteger(section, kSettingValueKey, value);
}

void WriteTo(IniFile& ini, const QString& section, const QString& value) {
    ini.WriteString(section, kSettingValueKey, value);
}

} // namespace

// The task holds copies of path, section and value, and so depends neither on this object nor on
// the caller's arguments when it runs. Written directly, a refused write throws HgError to the
// caller; posted, it is thrown inside the task.
template <typename Value> void Settings::WriteValue(Setting setting, Value value) {
    path_ = ComputePath();
    const QString section = SectionOf(setting);
    if (writes_ != nullptr) {
        writes_->Post([path = path_, section, value] {
            IniFile ini(path);
            WriteTo(ini, section, value);
        });
        return;
    }
    IniFile ini(path_);
    WriteTo(ini, section, value);
}

// A string literal would choose this overload, since pointer to bool is a built-in conversion and
// beats the one to QString. A text has to arrive as a QString.
void Settings::Write(Setting setting, bool value) {
    WriteValue(setting, value);
}

void Settings::Write(Setting setting, int value) {
    WriteValue(setting, value);
}

void Settings::Write(Setting setting, const QString& value) {
    WriteValue(setting, value);
}

// Uses path_ as the last Load or Write set it. Written directly, beforeDate runs between the two
// writes, and a refused count leaves both it and the date undone. With writes_, it runs before
// anything is posted, and one task keeps count before date.
void Settings::WriteBaseline(int count, const QString& date,
                             const std::function<void()>& beforeDate) {
    if (writes_ != nullptr) {
        beforeDate();
        writes_->Post([path = path_, count, date] {
            IniFile ini(path);
            WriteTo(ini, SectionOf(Setting::BaselineCount), count);
            WriteTo(ini, SectionOf(Setting::BaselineDate), date);
        });
        return;
    }
    IniFile ini(path_);
    WriteTo(ini, SectionOf(Setting::BaselineCount), count);
    beforeDate();
    WriteTo(ini, SectionOf(Setting::BaselineDate), date);
}

// The table's default text stands for "no date", whether it was read from the file or filled in
// for a missing value, and leaves savedOn empty. BaselineDateText is the way back.
AdapterBaseline BaselineOf(const StoredSettings& stored) {
    AdapterBaseline b;
    b.count = stored.Integer(Setting::BaselineCount);
    const QString date = stored.Text(Setting::BaselineDate);
    if (date != QString::fromUtf8(KeyOf(Setting::BaselineDate).defaultText)) {
        b.savedOn = date;
    }
    return b;
}

QString BaselineDateText(const AdapterBaseline& baseline) {
    return baseline.savedOn.value_or(QString::fromUtf8(KeyOf(Setting::BaselineDate).defaultText));
}

// The baseline values and NewestListedReset are not options and stay out. The countdown number
// passes through FromStored and isn't taken as it was read.
Options OptionsOf(const StoredSettings& stored) {
    Options o;
    o.hideAtStart = stored.Bool(Setting::HideAtStart);
    o.startAtLogOn = stored.Bool(Setting::StartAtLogOn);
    o.keepComputerOn = stored.Bool(Setting::KeepComputerOn);
    o.watchAdapters = stored.Bool(Setting::WatchAdapters);
    o.shutdownNotice = stored.Bool(Setting::ShutdownNotice);
    o.rebootByProgram = stored.Bool(Setting::RebootByProgram);
    o.useHgInReboot = stored.Bool(Setting::UseHgInReboot);
    o.countAdaptersAtBoot = stored.Bool(Setting::CountAdaptersAtBoot);
    o.desktopNotices = stored.Bool(Setting::DesktopNotices);
    o.countdownChoice =
        AdapterCountdown::FromStored(stored.Integer(Setting::CountdownChoice)).choice;
    return o;
}
