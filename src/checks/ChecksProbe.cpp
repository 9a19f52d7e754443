/*
 * Takes one look at every check by running the real check engine on an altered copy of the config.
 * It turns the event loop until each check has an answer or a deadline passes, then makes results
 * and a text report from the engine's states.
 */
#include "checks/ChecksProbe.h"

#include "checks/HealthChecks.h"
#include "core/ping/PingCheck.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <algorithm>

namespace {

using namespace std::chrono_literals;

// Past the longest time-out: a probe still without a result then has none.
constexpr std::chrono::seconds kMargin{10};

bool Done(const HealthChecks::State& s) {
    return s.healthySince.isValid() || s.failingSince.isValid();
}

} // namespace

std::vector<ProbeResult> ProbeOnce(ChecksConfig config, HealthProbes& probes, CommandRunner& runner,
                                   IcmpEchoClientFactory& echo, Clock& clock) {
    std::chrono::seconds longest{PingCheck::EchoCount};
    for (CheckSpec& c : config.checks) {
        longest = std::max(longest, c.timeout);
        // One look each: nothing may come to be failing while they run.
        c.failAfter = std::chrono::hours(24 * 7);
        // The check's own repair is still in the copy, and the long fail-after is what keeps it
        // from running; the long interval keeps a second probe from coming due.
        c.interval = std::chrono::hours(24 * 7);
    }
    config.action.repair.clear();
    config.action.what = ActionSpec::Do::Log;
    HealthChecks checks(config, probes, runner, echo, clock);
    checks.Start();
    const auto& states = checks.States();
    // Answers arrive through the event loop below and show through the states reference. With a
    // longest time-out of 30s the wait gives up after 40s.
    QDeadlineTimer deadline(longest + kMargin);
    while (!std::all_of(states.begin(), states.end(), Done) && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    std::vector<ProbeResult> out;
    for (size_t i = 0; i < states.size(); ++i) {
        const auto& s = states[i];
        out.push_back({config.checks[i].name, s.healthySince.isValid(),
                       Done(s) ? s.seen : QStringLiteral("no result")});
    }
    return out;
}

QString ProbeReport(const std::vector<ProbeResult>& results) {
    QString out;
    for (const ProbeResult& r : results) {
        // "ok" is padded to the width of "FAILS", so the names line up.
        out += QStringLiteral("  %1 %2: %3\n")
                   .arg(r.ok ? QStringLiteral("ok   ") : QStringLiteral("FAILS"), r.name, r.seen);
    }
    return out;
}
