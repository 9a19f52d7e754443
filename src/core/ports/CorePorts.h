#pragma once

#include <QString>
#include <vector>

class Clock;
class HidController;
class Autorun;
class AdapterSource;
class DeviceNodeWatcher;
class Rebooter;
class IcmpEchoClientFactory;
class SessionEnd;
class BeatTimer;
class Beat;
class OtherFeeder;

// What the core needs of the outside world, chosen at start-up (the program builds the real
// ones, tests build fakes), each member filled in by name:
//   CorePorts{.clock = &clock, .hid = &hid, ..., .settingsFolder = folder}
// None of the first eight may be null; all outlive the core.
struct CorePorts {
    Clock* clock = nullptr;
    HidController* hid = nullptr;
    Autorun* autorun = nullptr;
    AdapterSource* adapters = nullptr;
    DeviceNodeWatcher* devNodes = nullptr;
    Rebooter* rebooter = nullptr;
    IcmpEchoClientFactory* echo = nullptr;
    SessionEnd* sessionEnd = nullptr;
    // The executable's full path, as the application reports it.
    QString executablePath;
    // The folder the settings file lives in. The desktop program's ends with its separator (its
    // settings path then shows it twice, as its portable layout has it); the service's doesn't.
    QString settingsFolder;
    // The half-second beat's clock (may be null: the core keeps a Qt timer of its own).
    Beat* beat = nullptr;
    // Timers of the backends that take their ticks from the core's half-second beat while the
    // core lives, so they cost no wake of their own (may be empty).
    std::vector<BeatTimer*> beatRiders = {};
    // Another feeder of the watchdogs, the service (may be null: none is looked for).
    OtherFeeder* otherFeeder = nullptr;
};
