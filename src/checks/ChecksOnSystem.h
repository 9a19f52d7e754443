#pragma once

#include <QString>

struct ChecksConfig;
class ChecksSystem;

// Every user and program of the checks and the repairs (each check's and [action]'s), on
// this system. False, with error set
// ("[command pool]: user miner: no such user"), at the first that isn't there.
bool CheckOnSystem(const ChecksConfig& config, ChecksSystem& system, QString* error);
