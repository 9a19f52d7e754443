/*
 * Drives the health checks from a one-second timer: each tick first marks overdue probes as hung,
 * then sends those that are due. Commands go to the runner, pings to one PingCheck per host, other
 * reads to workers_; the results come back through Answered, which drops stale ones by token, and
 * on to Observe, which tracks the run of failures. When a run has lasted its fail-after, Failing
 * holds back, starts a repair or emits ActionDue. Deadlines and durations use the monotonic clock;
 * the wall-clock times in State are for people, though a valid failingSince also marks an open
 * run.
 */
#include "core/checks/HealthChecks.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/checks/Duration.h"
#include "core/checks/HealthProbes.h"
#include "core/ping/PingCheck.h"

#include <QPointer>

namespace {

// Past a command's time-out, the runner has this long to tell that it ended it.
constexpr std::chrono::milliseconds kRunnerGrace{5000};

// A line of a program's output as one line of the log: no control characters.
QString Printable(const QByteArray& line) {
    // Each control character becomes one question mark, tabs included, so a colour code such as
    // ESC[31m shows as "?[31m" and can't act on a terminal.
    QString text = QString::fromUtf8(line);
    for (QChar& ch : text) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f) {
            ch = QLatin1Char('?');
        }
    }
    return text;
}

QString SinceText(const QDateTime& t) {
    return t.toString(Qt::ISODate);
}

QString Mib(qint64 bytes) {
    // The division is done in double to keep the fraction: 1572864 bytes over 1048576 gives "1.5
    // MiB".
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1 << 20), 0, 'f', 1);
}

// Each limit given on its span; healthy while every one holds.
ProbeOutcome LoadOutcome(const CheckSpec& c, const HealthProbes::LoadAverages& loads) {
    const struct {
        int minutes;
        double limit;
        double load;
    } spans[] = {
        {1, c.maxLoad1, loads.one}, {5, c.maxLoad5, loads.five}, {15, c.maxLoad15, loads.fifteen}};
    bool ok = true;
    QStringList seen;
    for (const auto& span : spans) {
        // A limit of 0 was not given, so its span is neither judged nor mentioned.
        if (span.limit <= 0) {
            continue;
        }
        // A load equal to its limit still passes. With limits 4, 0 and 2 and loads 3.5, 3 and 2.5,
        // the text is "1-minute load 3.5, 15-minute load 2.5 above 2" and the outcome is
        // unhealthy.
        const bool within = span.load <= span.limit;
        ok = ok && within;
        seen << QStringLiteral("%1-minute load %2%3")
                    .arg(span.minutes)
                    .arg(span.load)
                    .arg(within ? QString() : QStringLiteral(" above %1").arg(span.limit));
    }
    return ProbeOutcome{ok, seen.join(u", ")};
}

} // namespace

// The vectors are sized from config_, as the parameter has been moved from by then; config_ must
// therefore stay declared before them. They all share the index of config_.checks, which the
// callbacks capture, so none of them may be reordered or resized later.
HealthChecks::HealthChecks(ChecksConfig config, HealthProbes& probes, CommandRunner& runner,
                           IcmpEchoClientFactory& echo, Clock& clock)
    : config_(std::move(config)), probes_(probes), runner_(runner), echo_(echo), clock_(clock),
      states_(config_.checks.size()), timing_(config_.checks.size()), pings_(config_.checks.size()),
      pingsOpen_(config_.checks.size(), 0) {
    for (size_t i = 0; i < config_.checks.size(); ++i) {
        const CheckSpec& c = config_.checks[i];
        states_[i].hostsUp.assign(size_t(c.hosts.size()), false);
        for (qsizetype h = 0; h < c.hosts.size(); ++h) {
            auto ping = std::make_unique<PingCheck>(echo_);
            connect(ping.get(), &PingCheck::Finished, this,
                    [this, i, h](const QString&, bool ok, double) {
                        states_[i].hostsUp[size_t(h)] = ok;
                        // Probe sets this count to the number of hosts, and only the last host's
                        // result goes on to judge the check: with three hosts it falls to 2, 1,
                        // then 0.
                        if (--pingsOpen_[i] > 0) {
                            return;
                        }
                        QStringList up;
                        QStringList errors;
                        for (qsizetype k = 0; k < config_.checks[i].hosts.size(); ++k) {
                            if (states_[i].hostsUp[size_t(k)]) {
                                up << config_.checks[i].hosts[k];
                            } else if (const QString& e = pings_[i][size_t(k)]->LastError();
                                       !e.isEmpty() && !errors.contains(e)) {
                                // The reason, not only the silence: a refused socket is no
                                // lost host.
                                errors << e;
                            }
                        }
                        QString seen = up.isEmpty()
                                           ? QStringLiteral("no answer from %1")
                                                 .arg(config_.checks[i].hosts.join(u", "))
                                           : QStringLiteral("answered: %1").arg(up.join(u", "));
                        // Errors are told only when no host answered; one answer is enough for a
                        // healthy check, and then the text names just the hosts that are up.
                        if (up.isEmpty() && !errors.isEmpty()) {
                            seen += QStringLiteral(" (%1)").arg(errors.join(u"; "));
                        }
                        // The signal carries no token, so the current one is used. That is right
                        // because ProbeDue sends nothing new while the check is busy, so the token
                        // can't move on before the last host has reported.
                        Answered(i, timing_[i].token, !up.isEmpty(), seen);
                    });
            pings_[i].push_back(std::move(ping));
        }
    }
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &HealthChecks::ProbeDue);
}

HealthChecks::~HealthChecks() = default;

void HealthChecks::Start(FirstProbes first) {
    qCInfo(lcSession).noquote() << "health checks:" << config_.checks.size() << "checks, action"
                                << ActionName(config_.action.what);
    // The first probes spread over each one's first interval, the first at once: many checks
    // don't all start their programs in the same second after every boot.
    const auto now = Mono();
    // Signed, to keep the interval arithmetic below in one signed type.
    const auto n = static_cast<int64_t>(timing_.size());
    // Starts at 1, so check 0 stays unprobed and is due at once. Three checks of 30 seconds each
    // get their first probes at 0, 10 and 20 seconds. Without Spread the loop does nothing and
    // each check is due at once.
    for (size_t i = 1; first == FirstProbes::Spread && i < timing_.size(); ++i) {
        const auto interval = std::chrono::milliseconds(config_.checks[i].interval);
        // Set although nothing was sent yet: ProbeDue takes an unprobed check as due whatever its
        // nextProbe says.
        timing_[i].probed = true;
        timing_[i].nextProbe = now + interval * static_cast<int64_t>(i) / n;
        states_[i].nextProbe =
            clock_.Now().addMSecs((interval * static_cast<int64_t>(i) / n).count());
    }
    // Called directly because the timer's first tick comes only a second after its start.
    ProbeDue();
    timer_.start();
}

std::chrono::seconds HealthChecks::FailingFor(size_t index) const {
    // The wall-clock time only tells whether a run of failures is open; its length comes from the
    // monotonic clock, so setting the system time can't stretch or shrink it. Part seconds are cut
    // off, and a repair starts the count afresh.
    if (!states_[index].failingSince.isValid()) {
        return std::chrono::seconds(0);
    }
    return std::chrono::duration_cast<std::chrono::seconds>(Mono() - timing_[index].failingSince);
}

std::chrono::milliseconds HealthChecks::Mono() const {
    return clock_.Monotonic();
}

void HealthChecks::ProbeDue() {
    const auto now = Mono();
    // Comes before the loop so that a check found hung on this tick is already treated as hung
    // below.
    LookForHung(now);
    for (size_t i = 0; i < states_.size(); ++i) {
        State& s = states_[i];
        Timing& t = timing_[i];
        if (t.probed && now < t.nextProbe) {
            continue;
        }
        const auto interval = std::chrono::milliseconds(config_.checks[i].interval);
        t.probed = true;
        // Counted from now and not from the time it was due, so a late tick shifts the later
        // probes instead of causing a burst to catch up. A busy check's turn moves on too.
        t.nextProbe = now + interval;
        s.nextProbe = clock_.Now().addMSecs(interval.count());
        // A probe still out is not doubled, or a slow program would pile up copies of itself.
        // Until its deadline passes the skipped turn counts as nothing.
        if (s.busy) {
            // Still no answer: each interval it hangs is one failure more, so fail-after, the
            // repair and the action come to a hung probe as to any failure.
            if (s.hung) {
                Observe(i, false,
                        QStringLiteral("no answer, still waiting after %1")
                            .arg(DurationText(
                                std::chrono::duration_cast<std::chrono::seconds>(now - t.sentAt))));
            }
            continue;
        }
        Probe(i);
    }
}

void HealthChecks::LookForHung(std::chrono::milliseconds now) {
    for (size_t i = 0; i < states_.size(); ++i) {
        State& s = states_[i];
        const Timing& t = timing_[i];
        // The hung flag lets each probe be reported here once. With a 10-second time-out and a
        // 30-second interval, a file read sent at 0 is reported at about 10 seconds, then counted
        // by ProbeDue at about 30, 60 and so on.
        if (!s.busy || s.hung || now < t.deadline) {
            continue;
        }
        // busy stays set, so no new probe goes out until the old one answers.
        s.hung = true;
        const QString waited =
            DurationText(std::chrono::duration_cast<std::chrono::seconds>(now - t.sentAt));
        qCWarning(lcSession).noquote()
            << QStringLiteral("check %1: hung - no answer after %2 (timeout %3)")
                   .arg(config_.checks[i].name, waited, DurationText(config_.checks[i].timeout));
        Observe(i, false, QStringLiteral("no answer after %1").arg(waited));
    }
}

// Must be called before the work is handed out: the callbacks capture the token it has just
// raised, and a result with an older token is then ignored.
void HealthChecks::Sent(size_t index, std::chrono::milliseconds deadline) {
    State& s = states_[index];
    Timing& t = timing_[index];
    s.busy = true;
    s.hung = false;
    t.sentAt = Mono();
    t.deadline = t.sentAt + deadline;
    ++t.token;
}

void HealthChecks::Answered(size_t index, uint64_t token, bool ok, const QString& seen) {
    State& s = states_[index];
    const Timing& t = timing_[index];
    // Drops a result of an earlier probe, and a second result of the same one, so one probe can't
    // be judged twice.
    if (token != t.token || !s.busy) {
        return;
    }
    s.busy = false;
    // A late answer still counts for what it says: a healthy one ends the run of failures that the
    // hang had opened.
    if (s.hung) {
        s.hung = false;
        qCInfo(lcSession).noquote()
            << QStringLiteral("check %1: answered after %2, past its deadline")
                   .arg(config_.checks[index].name,
                        DurationText(
                            std::chrono::duration_cast<std::chrono::seconds>(Mono() - t.sentAt)));
    }
    Observe(index, ok, seen);
}

void HealthChecks::Probe(size_t index) {
    const CheckSpec& c = config_.checks[index];
    const std::chrono::milliseconds timeout(c.timeout);
    // Results can arrive after this object is gone; the pointer is null by then and the callbacks
    // leave the state alone.
    QPointer<HealthChecks> self(this);
    switch (c.kind) {
    case CheckSpec::Kind::Command: {
        // The runner ends the program at the time-out itself; the engine's own deadline only
        // catches a runner that never answers.
        Sent(index, timeout + kRunnerGrace);
        runner_.Run(c.argv, c.user, c.timeout,
                    [self, index, token = timing_[index].token](const CommandRunner::Result& r) {
                        if (!self) {
                            return;
                        }
                        // Logged before the token is looked at, so the output of a run whose
                        // result is dropped can still be read.
                        self->LogOutput(index, QString(), r);
                        if (r.startError) {
                            self->NotStarted(index, token, r.seen);
                            return;
                        }
                        // Comes before the result is judged and whatever it is: a program that
                        // ends with exit status 1 did start.
                        self->StartedAgain(index);
                        self->Answered(index, token, r.ok, r.seen);
                    });
        return;
    }
    case CheckSpec::Kind::Ping: {
        // One deadline covers the whole round, however many hosts there are.
        Sent(index, timeout);
        // Set before the first Start, so that no result of this round can meet the count left by
        // the last one.
        pingsOpen_[index] = int(pings_[index].size());
        for (qsizetype h = 0; h < c.hosts.size(); ++h) {
            pings_[index][size_t(h)]->Start(c.hosts[h]);
        }
        return;
    }
    case CheckSpec::Kind::File:
    case CheckSpec::Kind::Load:
    case CheckSpec::Kind::Memory:
    case CheckSpec::Kind::Temperature:
    case CheckSpec::Kind::Pidfile:
        break;
    }
    Sent(index, timeout);
    // ReadOf runs here and now; only the function it returns is left to the workers, and the token
    // ties its outcome to this probe.
    workers_.Run(ReadOf(c), [self, index, token = timing_[index].token](ProbeOutcome out) {
        if (self) {
            self->Answered(index, token, out.ok, out.seen);
        }
    });
}

// Builds the blocking read as a function that holds copies of the settings it needs and a pointer
// to the probes, but not this object, since a hung read may outlast it. The probes must therefore
// live until the last read has ended.
ProbeWorkers::Read HealthChecks::ReadOf(const CheckSpec& c) {
    HealthProbes* probes = &probes_;
    switch (c.kind) {
    case CheckSpec::Kind::File:
        // A file's age is a wall-clock matter (its time is the wall clock's), as of the probe.
        return [probes, path = c.path, maxAge = c.maxAge, asOf = clock_.Now()] {
            const Result<QDateTime> modified = probes->ModifiedAt(path);
            if (!modified) {
                return ProbeOutcome{false, modified.Why()};
            }
            // Negative when the file's time lies after the probe's, for instance when it is
            // written while the read waits; that counts as fresh and is shown as 0. With a maxAge
            // of 300 seconds, an age of 299 passes and 300 fails.
            const qint64 age = modified->secsTo(asOf);
            return ProbeOutcome{
                age < maxAge.count(),
                QStringLiteral("%1 modified %2 ago")
                    .arg(path, DurationText(std::chrono::seconds(std::max<qint64>(age, 0))))};
        };
    case CheckSpec::Kind::Load:
        return [probes, c] {
            const auto loads = probes->Loads();
            return loads ? LoadOutcome(c, *loads) : ProbeOutcome{false, loads.Why()};
        };
    case CheckSpec::Kind::Temperature:
        return [probes, sensor = c.sensor, max = c.maxCelsius] {
            const auto reading = probes->Temperature(sensor);
            if (!reading) {
                return ProbeOutcome{false, reading.Why()};
            }
            // A reading equal to the limit is still healthy.
            return ProbeOutcome{reading->celsius <= max, QStringLiteral("%1 at %2°C (%3)")
                                                             .arg(sensor)
                                                             .arg(reading->celsius, 0, 'f', 1)
                                                             .arg(reading->where)};
        };
    case CheckSpec::Kind::Pidfile:
        return [probes, path = c.path] {
            const Result<qint64> pid = probes->PidfileProcess(path);
            return pid ? ProbeOutcome{true,
                                      QStringLiteral("process %1 of %2 runs").arg(*pid).arg(path)}
                       : ProbeOutcome{false, pid.Why()};
        };
    case CheckSpec::Kind::Memory:
        return [probes, min = c.minAvailable] {
            const Result<qint64> available = probes->MemAvailable();
            if (!available) {
                return ProbeOutcome{false, available.Why()};
            }
            // Exactly the minimum is enough.
            return ProbeOutcome{*available >= min,
                                QStringLiteral("%1 available").arg(Mib(*available))};
        };
    case CheckSpec::Kind::Command:
    case CheckSpec::Kind::Ping:
        break;
    }
    // Probe handles commands and pings before it gets here; should one come through, it fails with
    // a reason instead of leaving the worker an empty function.
    return [] { return ProbeOutcome{false, QStringLiteral("no read for this kind")}; };
}

// The text in what follows the colon directly, so it brings its own leading space: " the repair's"
// gives "check pool: the repair's output: ...", an empty one "check pool: output: ...".
void HealthChecks::LogOutput(size_t index, const QString& what, const CommandRunner::Result& r) {
    if (r.output.isEmpty()) {
        return;
    }
    const QString name = config_.checks[index].name;
    // The program's own words, under its check's name: never taken for the service's.
    for (const QByteArray& line : r.output.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            // The three texts are filled in by one arg call, so a "%1" in the program's output is
            // printed as it is and not taken for a place to fill.
            qCInfo(lcSession).noquote()
                << QStringLiteral("check %1:%2 output: %3").arg(name, what, Printable(line));
        }
    }
    if (r.outputCut) {
        qCInfo(lcSession).noquote() << QStringLiteral("check %1:%2 output cut at %3 bytes")
                                           .arg(name, what)
                                           .arg(CommandRunner::kOutputCap);
    }
}

// A program that can't be started says nothing of the machine: taken as a failure it would
// reboot or reset a healthy rig at every start. Told loudly instead, and left to the operator.
void HealthChecks::NotStarted(size_t index, uint64_t token, const QString& why) {
    State& s = states_[index];
    // The same guard as in Answered: only the probe now out may change the state.
    if (token != timing_[index].token || !s.busy) {
        return;
    }
    // Frees the check for its next interval without going through Observe, so an open run of
    // failures is neither ended nor added to.
    s.busy = false;
    s.hung = false;
    // The same reason is told once, not at each interval; a different one is logged again.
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

void HealthChecks::StartedAgain(size_t index) {
    State& s = states_[index];
    // Empty is the usual case. Clearing the text further down also lets the same reason be logged
    // anew if the start fails again.
    if (s.notStarted.isEmpty()) {
        return;
    }
    qCInfo(lcSession).noquote()
        << QStringLiteral("check %1: its program starts again").arg(config_.checks[index].name);
    s.notStarted.clear();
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
        // Taken before failingSince is cleared, as the signal at the end depends on it.
        const bool changed = s.failingSince.isValid();
        // Later successes keep the first time, so healthySince tells how long the check has been
        // well.
        if (changed || !s.healthySince.isValid()) {
            s.healthySince = clock_.Now();
        }
        s.failing = false;
        s.failingSince = QDateTime();
        // A success gives back the full number of repairs for the next run of failures.
        s.repairs = 0;
        s.heldBack = false;
        if (changed) {
            emit Changed();
        }
        return;
    }
    const auto now = Mono();
    Timing& t = timing_[index];
    s.healthySince = QDateTime();
    // The first failure opens the run on both clocks: the wall-clock time for the log, the
    // monotonic one for measuring fail-after.
    if (!s.failingSince.isValid()) {
        s.failingSince = clock_.Now();
        t.failingSince = now;
        qCInfo(lcSession).noquote() << QStringLiteral("check %1: failed (%2); failing after %3")
                                           .arg(c.name, seen, DurationText(c.failAfter));
        emit Changed();
    }
    // Looked at only when a failure comes in. With a fail-after of 300 seconds and a probe every
    // 30, a run begun at 0 gets here at 300. The failing flag keeps later failures from repeating
    // the step; the second condition lets a held-back check through at its first failure after the
    // hold.
    if ((!s.failing && now - t.failingSince >= std::chrono::milliseconds(c.failAfter)) ||
        (s.heldBack && !(held_ && held_()))) {
        Failing(index);
    }
}

void HealthChecks::Failing(size_t index) {
    State& s = states_[index];
    const CheckSpec& c = config_.checks[index];
    const ActionSpec& a = config_.action;
    if (held_ && held_()) {
        // Warned about once per hold, not at each failed probe.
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
    // The check's own repair, else [action]'s, each with its time-out and its number of tries.
    const QStringList& repair = c.repair.isEmpty() ? a.repair : c.repair;
    // Repair and limit fall back separately: a check may use [action]'s repair with its own
    // repairMax, and a limit of 0 goes straight to the action.
    const int repairMax = c.repairMax.value_or(a.repairMax);
    if (!repair.isEmpty() && s.repairs < repairMax) {
        // Counted before the start, so a repair that can't be started uses up a try as well. With
        // no hold, a fail-after of 300 seconds, a probe every 30 and two tries, the repairs start
        // at 300 and 600 seconds and the action is due at 900.
        ++s.repairs;
        qCWarning(lcSession).noquote()
            << QStringLiteral("check %1: failing since %2 (%3) - running the repair %4 (%5 of %6)")
                   .arg(c.name, SinceText(s.failingSince), s.seen, repair.join(QLatin1Char(' ')))
                   .arg(s.repairs)
                   .arg(repairMax);
        ++repairs_;
        // The repair's own time: the check fails again only fail-after from now.
        s.failingSince = clock_.Now();
        timing_[index].failingSince = Mono();
        QPointer<HealthChecks> self(this);
        // The result is only logged. Whether the repair helped is for the next probes to show, and
        // they go on while it runs. The name is copied into the callback so the end can be logged
        // even when this object is gone.
        runner_.Run(repair, QStringLiteral("root"), c.repairTimeout.value_or(a.repairTimeout),
                    [self, index, name = c.name](const CommandRunner::Result& r) {
                        if (self) {
                            self->LogOutput(index, QStringLiteral(" the repair's"), r);
                        }
                        if (r.startError) {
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
    // One flag for all the checks: when a second check fails after the cue was given, it is logged
    // and shown as failing, but no second cue follows.
    if (actionGiven_) {
        qCInfo(lcSession).noquote()
            << QStringLiteral("check %1: failing since %2 (%3) - the action was already taken")
                   .arg(c.name, SinceText(s.failingSince), s.seen);
        return;
    }
    // Set before the signal, so that a slot leading back here finds the cue already given.
    actionGiven_ = true;
    emit ActionDue(c.name, s.seen, s.failingSince);
}
