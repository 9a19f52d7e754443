#pragma once

#include "window/ports/Dialogs.h"

// The dialogs of the real program: Qt's message boxes and file dialog.
class QtDialogs final : public Dialogs {
public:
    bool Confirm(const QString& text, const QString& caption) override;
    QString SaveFileName(const QString& initialName, const QString& filter) override;
    void Error(const QString& text) override;
    void Info(const QString& text, const QString& caption) override;
};
