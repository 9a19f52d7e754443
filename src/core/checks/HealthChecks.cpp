#include "core/checks/HealthChecks.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/checks/Duration.h"
#include "core/checks/HealthProbes.h"
#include "core/ping/PingCheck.h"

#include <QPointer>

namespace {

// The repair is given this long before it is ended with its children.
constexpr std::chrono::seconds kRepairTimeout{60};

QString SinceText(const QDateTime& t) {
    return t.toString(Qt::ISODate);
}

QString Mib(qint64 bytes) {
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1 << 20), 0, 'f', 1);
}

} // namespace

HealthChecks::HealthChecks(ChecksConfig config, HealthProbes& probes, CommandRunner& runner,
                           IcmpEchoClientFactory& echo, Clock& clock)
    : config_(std::move(config)), probes_(probes), runner_(runner), echo_(echo), clock_(clock),
      states_(config_.checks.size()), pings_(config_.checks.size()),
      pingsOpen_(config_.checks.size(), 0) {
    for (size_t i = 0; i < config_.checks.size(); ++i) {
        const CheckSpec& c = config_.checks[i];
        states_[i].hostsUp.assign(size_t(c.hosts.size()), false);
        for (qsizetype h = 0; h < c.hosts.size(); ++h) {
            auto ping = std::make_unique<PingCheck>(echo_);
            connect(ping.get(), &PingCheck::Finished, this,
                    [this, i, h](const QString&, bool ok, double) {
                        states_[i].hostsUp[size_t(h)] = ok;
                        if (--pingsOpen_[i] > 0) {
                            return;
                        }
                        states_[i].busy = false;
                        QStringList up;
                        for (qsizetype k = 0; k < config_.checks[i].hosts.size(); ++k) {
                            if (states_[i].hostsUp[size_t(k)]) {
                                up << config_.checks[i].hosts[k];
                            }
                        }
                        Observe(i, !up.isEmpty(),
                                up.isEmpty() ? QStringLiteral("no answer from %1")
                                                   .arg(config_.checks[i].hosts.join(u", "))
                                             : QStringLiteral("answered: %1").arg(up.join(u", ")));
                    });
            pings_[i].push_back(std::move(ping));
        }
    }
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &HealthChecks::ProbeDue);
}

HealthChecks::~HealthChecks() = default;

void HealthChecks::Start() {
    qCInfo(lcSession).noquote() << "health checks:" << config_.checks.size() << "checks, action"
                                << ActionName(config_.action.what);
    ProbeDue();
    timer_.start();
}

void HealthChecks::ProbeDue() {
    const QDateTime now = clock_.Now();
    for (size_t i = 0; i < states_.size(); ++i) {
        State& s = states_[i];
        if (s.busy || (s.nextProbe.isValid() && now < s.nextProbe)) {
            continue;
        }
        s.nextProbe = now.addSecs(config_.checks[i].interval.count());
        Probe(i);
    }
}

void HealthChecks::Probe(size_t index) {
    const CheckSpec& c = config_.checks[index];
    QString why;
    switch (c.kind) {
    case CheckSpec::Kind::Command: {
        states_[index].busy = true;
        QPointer<HealthChecks> self(this);
        runner_.Run(c.argv, c.user, c.timeout, [self, index](const CommandRunner::Result& r) {
            if (!self) {
                return;
            }
            self->states_[index].busy = false;
            if (r.notStarted) {
                self->NotStarted(index, r.seen);
                return;
            }
            State& s = self->states_[index];
            if (!s.notStarted.isEmpty()) {
                qCInfo(lcSession).noquote() << QStringLiteral("check %1: its program starts again")
                                                   .arg(self->config_.checks[index].name);
                s.notStarted.clear();
                emit self->Changed();
            }
            self->Observe(index, r.ok, r.seen);
        });
        return;
    }
    case CheckSpec::Kind::Ping: {
        states_[index].busy = true;
        pingsOpen_[index] = int(pings_[index].size());
        for (qsizetype h = 0; h < c.hosts.size(); ++h) {
            pings_[index][size_t(h)]->Start(c.hosts[h]);
        }
        return;
    }
    case CheckSpec::Kind::File: {
        const auto modified = probes_.ModifiedAt(c.path, &why);
        if (!modified) {
            Observe(index, false, why);
            return;
        }
        const qint64 age = modified->secsTo(clock_.Now());
        Observe(index, age < c.maxAge.count(),
                QStringLiteral("%1 modified %2 ago")
                    .arg(c.path, DurationText(std::chrono::seconds(std::max<qint64>(age, 0)))));
        return;
    }
    case CheckSpec::Kind::Load: {
        const auto load = probes_.Load5(&why);
        if (!load) {
            Observe(index, false, why);
            return;
        }
        Observe(index, *load <= c.maxLoad5, QStringLiteral("5-minute load %1").arg(*load));
        return;
    }
    case CheckSpec::Kind::Memory: {
        const auto available = probes_.MemAvailable(&why);
        if (!available) {
            Observe(index, false, why);
            return;
        }
        Observe(index, *available >= c.minAvailable,
                QStringLiteral("%1 available").arg(Mib(*available)));
        return;
    }
    }
}

// A program that can't be started says nothing of the machine: taken as a failure it would
// reboot or reset a healthy rig at every start. Told loudly instead, and left to the operator.
void HealthChecks::NotStarted(size_t index, const QString& why) {
    State& s = states_[index];
    if (s.notStarted == why) {
        return;
    }
    s.notStarted = why;
    qCCritical(lcSession).noquote()
        << QStringLiteral("check %1: can't be started (%2) - a fault of checks.conf or the system, "
                          "not of what it checks: no failure counted, no action taken; mend it "
                          "and restart the service (hangguardd check-config)")
               .arg(config_.checks[index].name, why);
    emit Changed();
}

void HealthChecks::Observe(size_t index, bool ok, const QString& seen) {
    State& s = states_[index];
    const CheckSpec& c = config_.checks[index];
    s.seen = seen;
    if (ok) {
        if (s.failingSince.isValid()) {
            qCInfo(lcSession).noquote()
                << QStringLiteral("check %1: healthy again (%2), failures since %3 forgotten")
                       .arg(c.name, seen, SinceText(s.failingSince));
        }
        const bool changed = s.failingSince.isValid();
        s.failing = false;
        s.failingSince = QDateTime();
        s.repaired = false;
        s.heldBack = false;
        if (changed) {
            emit Changed();
        }
        return;
    }
    const QDateTime now = clock_.Now();
    if (!s.failingSince.isValid()) {
        s.failingSince = now;
        qCInfo(lcSession).noquote() << QStringLiteral("check %1: failed (%2); failing after %3")
                                           .arg(c.name, seen, DurationText(c.failAfter));
        emit Changed();
    }
    if ((!s.failing && s.failingSince.secsTo(now) >= c.failAfter.count()) ||
        (s.heldBack && !(held_ && held_()))) {
        Failing(index);
    }
}

void HealthChecks::Failing(size_t index) {
    State& s = states_[index];
    const CheckSpec& c = config_.checks[index];
    const ActionSpec& a = config_.action;
    if (held_ && held_()) {
        if (!s.heldBack) {
            qCWarning(lcSession).noquote()
                << QStringLiteral("check %1: failing since %2 (%3) - held: nothing is done "
                                  "until the maintenance hold ends")
                       .arg(c.name, SinceText(s.failingSince), s.seen);
        }
        if (!s.failing) {
            s.failing = true;
            emit Changed();
        }
        s.heldBack = true;
        return;
    }
    s.heldBack = false;
    if (!a.repair.isEmpty() && !s.repaired) {
        qCWarning(lcSession).noquote()
            << QStringLiteral("check %1: failing since %2 (%3) - running the repair %4")
                   .arg(c.name, SinceText(s.failingSince), s.seen, a.repair.join(QLatin1Char(' ')));
        s.repaired = true;
        ++repairs_;
        // The repair's own time: the check fails again only fail-after from now.
        s.failingSince = clock_.Now();
        runner_.Run(a.repair, QStringLiteral("root"), kRepairTimeout,
                    [name = c.name](const CommandRunner::Result& r) {
                        if (r.notStarted) {
                            qCCritical(lcSession).noquote()
                                << QStringLiteral("check %1: the repair can't be started (%2) - "
                                                  "a fault of checks.conf or the system")
                                       .arg(name, r.seen);
                            return;
                        }
                        qCInfo(lcSession).noquote()
                            << QStringLiteral("check %1: the repair ended (%2)").arg(name, r.seen);
                    });
        emit Changed();
        return;
    }
    s.failing = true;
    emit Changed();
    if (actionGiven_) {
        qCInfo(lcSession).noquote()
            << QStringLiteral("check %1: failing since %2 (%3) - the action was already taken")
                   .arg(c.name, SinceText(s.failingSince), s.seen);
        return;
    }
    actionGiven_ = true;
    emit ActionDue(c.name, s.seen, s.failingSince);
}
