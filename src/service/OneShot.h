#pragma once

#include "service/CommandAnswer.h"
#include "service/ServiceArgs.h"

#include <QString>
#include <cstdio>

class AdapterSource;
class Clock;
class ControlClient;
class HidController;

// One command for an admin at a console. While the service runs it asks the service, the
// watchdog's one writer; otherwise it carries the command out itself (AloneTarget), talking to
// the watchdog directly, never feeding it, and ends within a few seconds. Results go to out,
// errors to err; the return is the exit status.
class OneShot {
public:
    struct Ports {
        HidController* hid = nullptr;
        AdapterSource* adapters = nullptr;
        Clock* clock = nullptr;
        // The running service's channel; none: the command always works alone.
        ControlClient* service = nullptr;
    };

    OneShot(const ServiceArgs& args, const QString& settingsFolder, Ports ports, std::FILE* out,
            std::FILE* err);
    int Run();

private:
    // The command carried out here, under an event loop of its own until it is answered.
    CommandAnswer Alone();

    const ServiceArgs& args_;
    QString folder_;
    Ports ports_;
    std::FILE* out_;
    std::FILE* err_;
};
