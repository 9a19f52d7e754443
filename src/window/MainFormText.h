#pragma once

#include <QCoreApplication>
#include <QString>

// The texts of the main window's pages, looked up in the main window's translation context: the
// pages come from a form of their own, which would otherwise be a context of its own.
inline QString MainFormText(const char* text, const char* disambiguation) {
    return QCoreApplication::translate("TMainForm", text, disambiguation);
}
