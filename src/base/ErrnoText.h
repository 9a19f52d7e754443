#pragma once

#include <QString>

// The system's text for an errno value, the one form every message of this program uses.
QString ErrnoText(int error);
