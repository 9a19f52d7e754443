#pragma once

#include "service/CommandAnswer.h"
#include "service/ServiceArgs.h"

#include <QString>
#include <cstdio>
#include <functional>

class AdapterSource;
class Clock;
class ControlClient;
class HidController;

// One command for an admin at a console. While the service runs it asks the service, the
// watchdog's one writer; otherwise it talks to the watchdog directly, never feeds it, and ends
// within a few seconds. Results go to out, errors to err; the return is the exit status.
class OneShot {
public:
    struct Ports {
        HidController* hid = nullptr;
        AdapterSource* adapters = nullptr;
        Clock* clock = nullptr;
        // The running service's channel; none: the command always works alone.
        ControlClient* service = nullptr;
    };
    // How long a watchdog may take to be found and to answer.
    static constexpr int kWaitMs = 3000;
    // The reset list is complete once no record came for this long.
    static constexpr int kQuietMs = 500;

    OneShot(const ServiceArgs& args, const QString& settingsFolder, Ports ports, std::FILE* out,
            std::FILE* err);
    int Run();

private:
    CommandAnswer Alone();
    void Status(CommandAnswer& a);
    void SaveBaseline(CommandAnswer& a);
    void SetOption(CommandAnswer& a);
    void DeviceCommand(CommandAnswer& a);

    const ServiceArgs& args_;
    QString folder_;
    Ports ports_;
    std::FILE* out_;
    std::FILE* err_;
};

// Runs the event loop until done() or timeoutMs; done()'s last answer.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

// The on|off word of an option.
QString OnOffWord(bool on);
