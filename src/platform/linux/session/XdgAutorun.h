#pragma once

#include "core/ports/Autorun.h"

#include <QString>

// Autorun through an XDG autostart desktop entry in the user's autostart folder. Each name (the
// executable's path cut to 255 characters) has an entry of its own, so a moved executable gets
// a second one and removing removes only the entry of that name. The entry runs the whole
// executable path, quoted by the Desktop Entry rules; TryExec names the same path, so the entry
// of a removed program is skipped. Errors are swallowed.
class XdgAutorun : public Autorun {
public:
    // autostartFolder empty: $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
    explicit XdgAutorun(QString executablePath, QString autostartFolder = {});

    void SetAutorun(const QString& name, bool enable) override;

    const QString& Folder() const { return folder_; }
    // Where the entry of this name lives.
    QString EntryPath(const QString& name) const;

    static QString DefaultFolder();
    // "hangguard-<hash of name>.desktop": stable, and safe whatever the name holds.
    static QString EntryFileName(const QString& name);
    // The Exec value that runs exactly `program` with no arguments: the argument quoted by the
    // Exec rules, then escaped as a string value of the key file format.
    static QString ExecValue(const QString& program);
    // A string value of the key file format.
    static QString EscapeString(const QString& text);
    // The whole entry.
    static QByteArray EntryText(const QString& name, const QString& program);

private:
    QString executablePath_;
    QString folder_;
};
