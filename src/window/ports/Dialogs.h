#pragma once

#include <QString>

// Every modal question, the save dialog and the error boxes go through here, so tests can
// answer them (and run events while a question is open).
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // Yes/No confirmation with the question icon; true only for Yes.
    virtual bool Confirm(const QString& text, const QString& caption) = 0;
    // Save dialog; returns the chosen file name as typed, or an empty text on cancel.
    virtual QString SaveFileName(const QString& initialName, const QString& filter) = 0;
    // The standard error box: caption "HangGuard", error icon.
    virtual void Error(const QString& text) = 0;
    // An information box with an OK button.
    virtual void Info(const QString& text, const QString& caption) = 0;
};
