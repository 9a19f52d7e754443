/*
 * Copies the state of a check box into the INI file as soon as it is clicked. The click handlers
 * go through WriteBool, which recomputes the SettingsPath shared in form_.state before it opens
 * the file, so no caller has to set it first.
 */
#include "settings/SettingsHandlers.h"

#include "app/DevReader.h"
#include "settings/Autorun.h"
#include "settings/IniFile.h"
#include "ui_DevReader.h"

namespace {
const QString kKey = QStringLiteral("CheckboxVal");
}

SettingsHandlers::SettingsHandlers(TMainForm& form) : form_(form) {}

QString SettingsHandlers::ComputeSettingsPath() const {
    return form_.ports.settingsFolder + QStringLiteral("/HG.ini");
}

void SettingsHandlers::WriteBool(const QString& section, bool value) {
    form_.state.SettingsPath = ComputeSettingsPath();
    IniFile ini(form_.state.SettingsPath);
    ini.WriteBool(section, kKey, value);
}

void SettingsHandlers::WriteInteger(const QString& section, int value) {
    form_.state.SettingsPath = ComputeSettingsPath();
    IniFile ini(form_.state.SettingsPath);
    ini.WriteInteger(section, kKey, value);
}

void SettingsHandlers::CheckBox1Click() {
    WriteBool(QStringLiteral("HG_hide"), form_.ui->CheckBox1->isChecked());
}

// The autorun entry is changed before the option is stored; an exception there leaves the file as
// it was.
void SettingsHandlers::CheckBox2Click() {
    const bool enable = form_.ui->CheckBox2->isChecked();
    form_.ports.autorun->SetAutorun(form_.ports.executablePath.left(255), enable);
    WriteBool(QStringLiteral("HG_Win_load"), enable);
}
