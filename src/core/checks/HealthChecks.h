#pragma once

#include "core/checks/ChecksConfig.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class Clock;
class HealthProbes;
class CommandRunner;
class IcmpEchoClientFactory;
class PingCheck;

// The checks of checks.conf, each probed at its interval: a check is failing once it has
// failed without a break for its fail-after, and one success makes it healthy again. The first
// time a check starts failing the repair runs (when there is one) and the check gets its
// fail-after again; after that its failing is the action's cue, given once per run.
class HealthChecks : public QObject {
    Q_OBJECT
public:
    struct State {
        bool failing = false;
        // The first failure of the current run of failures; invalid while healthy.
        QDateTime failingSince;
        QString seen;
        bool repaired = false;
        bool busy = false;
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

    // Every check probed at once, then at its interval (a one-second timer looks what's due).
    void Start();
    // The probes that are due by the clock; the timer's tick.
    void ProbeDue();
    // While it says so, a failing check's repair and the action wait (the maintenance hold).
    void SetHold(std::function<bool()> held) { held_ = std::move(held); }

    const ChecksConfig& Config() const { return config_; }
    const std::vector<State>& States() const { return states_; }
    bool ActionGiven() const { return actionGiven_; }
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
    void NotStarted(size_t index, const QString& why);
    void Failing(size_t index);

    ChecksConfig config_;
    HealthProbes& probes_;
    CommandRunner& runner_;
    IcmpEchoClientFactory& echo_;
    Clock& clock_;
    std::vector<State> states_;
    // ping: one check per host of each ping check, off the loop; their results still to come.
    std::vector<std::vector<std::unique_ptr<PingCheck>>> pings_;
    std::vector<int> pingsOpen_;
    QTimer timer_;
    bool actionGiven_ = false;
    uint64_t repairs_ = 0;
    std::function<bool()> held_;
};
