#pragma once

#include "base/Result.h"

#include <QString>

// The settings folder of the service's commands (/etc/hangguard), made when it is missing: a
// first start from the console comes before the unit's ConfigurationDirectory= ever ran.
namespace ConfigFolder {

// Makes each missing folder of the absolute path with mode 0755, walking down from / one
// folder at a time without following a link, except one that root made (a link of the
// system's own, like /etc on some systems). Done when the path is a folder now; else why not.
Outcome Ensure(const QString& folder);

} // namespace ConfigFolder
