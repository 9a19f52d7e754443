#pragma once

#include "checks/ChecksConfig.h"
#include "service/ServiceArgs.h"

#include <cstdio>
#include <optional>

// The health checks of --checks (or the default file): none when the default file is missing;
// nothing, with why set, when the file is refused or can't be used (also when a user or program
// it names is not on this system). check-config and the service both load it here.
std::optional<ChecksConfig> LoadChecks(const ServiceArgs& args, QString* why);

// check-config: what would run, or why the file is refused; the exit status.
int CheckConfigCommand(const ServiceArgs& args, std::FILE* out, std::FILE* err);
