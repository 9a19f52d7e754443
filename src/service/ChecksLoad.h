#pragma once

#include "base/Result.h"
#include "core/checks/ChecksConfig.h"
#include "service/ServiceArgs.h"

#include <cstdio>
#include <optional>

// The health checks of --checks (or the default file): none when the default file is missing;
// why, when the file is refused or can't be used (also when a user or program it names is not
// on this system). check-config and the service both load it here.
Result<ChecksConfig> LoadChecks(const ServiceArgs& args);

// check-config: what would run, or why the file is refused; the exit status.
int CheckConfigCommand(const ServiceArgs& args, std::FILE* out, std::FILE* err);
