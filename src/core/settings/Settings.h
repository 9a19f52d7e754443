#pragma once

#include "core/AdapterBaseline.h"
#include "core/Options.h"
#include "core/settings/SettingKeys.h"

#include <QString>
#include <functional>
#include <map>

class SettingsWrites;

// What HG.ini held at start-up, every key read once, defaults for what is missing.
class StoredSettings {
public:
    bool Bool(Setting s) const;
    int Integer(Setting s) const;
    QString Text(Setting s) const;

private:
    friend class Settings;
    std::map<Setting, int> numbers_;
    std::map<Setting, QString> texts_;
};

// The options as HG.ini holds them; a countdown choice outside the list is none.
Options OptionsOf(const StoredSettings& stored);
// The baseline as HG.ini holds it: the date key's "none" text is no date.
AdapterBaseline BaselineOf(const StoredSettings& stored);
// The baseline's date as HG.ini holds it, the "none" text for no date.
QString BaselineDateText(const AdapterBaseline& baseline);

// The settings file: read in one place at start-up, each change written at once. A refused
// write throws HgError "Unable to write to <path>"; with writes off the loop, each change is
// handed to them instead and a refusal is their error.
class Settings {
public:
    // folder: the settings folder (see CorePorts), read at every path computation.
    explicit Settings(const QString& folder);

    // The settings folder followed by "/HG.ini".
    QString ComputePath() const;
    // The settings file as last computed (empty before the first computation).
    const QString& Path() const { return path_; }

    // Computes SettingsPath, removes the program's own leftover temporary files beside it and
    // reads every key through one settings object.
    StoredSettings Load();

    // From now on the writes go to writes (null: back to writing here).
    void WriteOffLoop(SettingsWrites* writes) { writes_ = writes; }

    // Recomputes SettingsPath, then writes one value.
    void Write(Setting setting, bool value);
    void Write(Setting setting, int value);
    void Write(Setting setting, const QString& value);

    // The baseline's count, then its date, through one settings object, on SettingsPath as
    // last computed; beforeDate runs between the two writes, so a refused count write skips it.
    // Off the loop, the date holds at once, as a changed option does.
    void WriteBaseline(int count, const QString& date, const std::function<void()>& beforeDate);

private:
    friend struct CoreTestAccess;
    template <typename Value> void WriteValue(Setting setting, Value value);

    QString path_;
    SettingsWrites* writes_ = nullptr;
    const QString& folder_;
};
