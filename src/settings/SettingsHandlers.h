#pragma once

#include <QString>

class TMainForm;

// The option writers of the settings file: each runs on a user's click of its control, writes
// one value at once and raises "Unable to write to ..." when the write is refused.
class SettingsHandlers {
public:
    explicit SettingsHandlers(TMainForm& form);

    // The folder of the executable with its trailing separator, followed by "/HG.ini".
    QString ComputeSettingsPath() const;

    // Recomputes SettingsPath, then writes one value (section, key "CheckboxVal").
    void WriteBool(const QString& section, bool value);
    void WriteInteger(const QString& section, int value);

    void CheckBox1Click();
    void CheckBox2Click();

private:
    TMainForm& form_;
};
