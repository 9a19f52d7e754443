#pragma once

#include "base/Result.h"

struct ChecksConfig;
class ChecksSystem;

// Every user and program of the checks and the repairs (each check's and [action]'s), on
// this system; the first that isn't there ("[command pool]: user miner: no such user").
Outcome CheckOnSystem(const ChecksConfig& config, ChecksSystem& system);
