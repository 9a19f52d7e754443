#pragma once

#include "checks/ChecksConfig.h"

#include "checks/ports/CommandRunner.h"
#include "checks/ports/HealthProbes.h"
#include "checks/ProbeWorkers.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class Clock;
class HealthProbes;
class IcmpEchoClientFactory;
class PingCheck;

// The checks of checks.conf, each probed at its interval: a check is failing once it has
// failed without a break for its fail-after, and one success makes it healthy again. When a
// check starts failing its repair runs (its own, else [action]'s; up to repair-max times) and
// the check gets its fail-after again each time; after that its failing is the action's cue,
// given once per run.
// Nothing here waits: the reads run on workers and a command on the runner, each with its
// check's timeout as deadline; a probe with no answer by then is a failed probe, and one
// failure more at each interval while it still hangs. Intervals and fail-after are measured on
// the clock's monotonic time, so a step of the wall clock changes no decision; the wall clock
// only dates what is shown and logged.
class HealthChecks : public QObject {
    Q_OBJECT
public:
    struct State {
        bool failing = false;
        // The first failure of the current run of failures; invalid while healthy.
        QDateTime failingSince;
        // The first success after a failure, or the first probe's; invalid while failing.
        QDateTime healthySince;
        QString seen;
        // Repairs run in the current run of failures.
        int repairs = 0;
        bool busy = false;
        // The probe in flight is past its deadline.
        bool hung = false;
        // Failing while a maintenance hold held back its repair or the action.
        bool heldBack = false;
        QDateTime nextProbe;
        // ping: each host's last answer, in the order of the hosts
        std::vector<bool> hostsUp;
        // Why its program could not be started the last time (empty: it started). Such a
        // check counts neither as failing nor as healthy: the file must be mended.
        QString notStarted;
    };

    HealthChecks(ChecksConfig config, HealthProbes& probes, CommandRunner& runner,
                 IcmpEchoClientFactory& echo, Clock& clock);
    ~HealthChecks() override;

    // Spread: the first check probed at once, check i of n after i/n of its interval (the
    // service: many checks don't all start in the same second after every boot). AllAtOnce:
    // every check at once (a single look, as check-config --probe takes). Then each at its
    // interval (a one-second timer looks what's due).
    enum class FirstProbes { AllAtOnce, Spread };
    void Start(FirstProbes first = FirstProbes::AllAtOnce);
    // The probes that are due by the clock; the timer's tick.
    void ProbeDue();
    // While it says so, a failing check's repair and the action wait (the maintenance hold).
    void SetHold(std::function<bool()> held) { held_ = std::move(held); }

    const ChecksConfig& Config() const { return config_; }
    const std::vector<State>& States() const { return states_; }
    bool ActionGiven() const { return actionGiven_; }
    // How long the check has failed without a break, on the monotonic clock; 0 while healthy.
    std::chrono::seconds FailingFor(size_t index) const;
    // Repairs started since the start.
    uint64_t Repairs() const { return repairs_; }

signals:
    // A check is failing, the repair (if any) has had its chance: the action is due.
    void ActionDue(const QString& check, const QString& seen, const QDateTime& since);
    // A check began to fail, became failing or healthy again, could not be started or started
    // again, or a repair started.
    void Changed();

private:
    void Probe(size_t index);
    void Observe(size_t index, bool ok, const QString& seen);
    // The answer of a program that could not be started; its start again.
    void NotStarted(size_t index, uint64_t token, const QString& why);
    void StartedAgain(size_t index);
    void Failing(size_t index);
    // The answer of the echo to host of check i; the check's answer once every host has one.
    void PingAnswered(size_t i, qsizetype host, bool ok);
    void LogOutput(size_t index, const QString& what, const CommandRunner::Result& result);
    void Sent(size_t index, std::chrono::milliseconds deadline);
    // An answer of the probe in flight, if it is still the one sent as token.
    void Answered(size_t index, uint64_t token, bool ok, const QString& seen);
    void LookForHung(std::chrono::milliseconds now);
    std::chrono::milliseconds Mono() const;
    // What the engine measures on the monotonic clock, apart from what it shows.
    struct Timing {
        std::chrono::milliseconds failingSince{0};
        std::chrono::milliseconds nextProbe{0};
        bool probed = false;
        std::chrono::milliseconds sentAt{0};
        std::chrono::milliseconds deadline{0};
        uint64_t token = 0;
    };

    ChecksConfig config_;
    HealthProbes& probes_;
    CommandRunner& runner_;
    IcmpEchoClientFactory& echo_;
    Clock& clock_;
    std::vector<State> states_;
    std::vector<Timing> timing_;
    ProbeWorkers workers_{this};
    // ping: one check per host of each ping check, off the loop; their results still to come.
    std::vector<std::vector<std::unique_ptr<PingCheck>>> pings_;
    std::vector<int> pingsOpen_;
    QTimer timer_;
    bool actionGiven_ = false;
    uint64_t repairs_ = 0;
    std::function<bool()> held_;
};
