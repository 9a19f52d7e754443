#pragma once

#include "checks/ChecksConfig.h"

#include <QString>
#include <vector>

class HealthProbes;
class CommandRunner;
class IcmpEchoClientFactory;
class Clock;

// check-config --probe: each check probed once, as the service would, and nothing acted on
// (no repair, no action, whatever the file says).
struct ProbeResult {
    QString name;
    bool ok = false;
    // What was seen; "no result" when the probe gave none within its time.
    QString seen;
};

// Runs the event loop until every check has its result, or a cap past the longest time-out.
std::vector<ProbeResult> ProbeOnce(ChecksConfig config, HealthProbes& probes, CommandRunner& runner,
                                   IcmpEchoClientFactory& echo, Clock& clock);

// One line per check: "  ok    NAME: seen" or "  FAILS NAME: seen".
QString ProbeReport(const std::vector<ProbeResult>& results);
