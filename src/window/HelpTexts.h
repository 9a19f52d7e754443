#pragma once

#include <QString>

// The three help pages' texts, in the window's language: how to start, what each setting means,
// what the program can do.
namespace HelpTexts {
QString FirstStart();
QString Settings();
QString Features();
} // namespace HelpTexts
