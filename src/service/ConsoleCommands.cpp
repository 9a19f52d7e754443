/*
 * Runs one console command against whichever ConsoleTarget the run holds, and leaves output lines
 * and exit status in the run. StartConsoleCommand prepares the settings folder if needed, and
 * Dispatch picks the function for the command. Steps that depend on the watchdog or on a settings
 * write go on in callbacks, so a function may return long before its command has ended. The flags
 * in ConsoleSide choose between asking the watchdog and using what the target already holds.
 */
#include "service/ConsoleCommands.h"

#include "core/Log.h"
#include "checks/MaintenanceHold.h"
#include "platform/linux/files/ConfigFolder.h"
#include "service/ChecksControl.h"
#include "service/ConsoleOptions.h"
#include "service/ConsoleRun.h"
#include "service/StatusReport.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <memory>

namespace {

using Kind = ServiceArgs::Command;

constexpr int kWaitMs = ConsoleRun::kWaitMs;

// Settles a wait at the signal's first emission.
constexpr auto kAny = [](const auto&...) { return true; };

// Then, once the watchdogs have been looked for.
void AfterScan(ConsoleRun& run, const std::function<void()>& then) {
    ConsoleTarget& t = run.Target();
    if (t.WatchdogsScanned()) {
        then();
        return;
    }
    // The wait is set up before the scan is asked for, since a Scanned emitted from within
    // ScanWatchdogs() would otherwise be missed.
    run.Await(&ConsoleTarget::Scanned, kWaitMs, kAny, then);
    t.ScanWatchdogs();
}

// Then, once no record came for kQuietMs (the list is complete), or at the cap.
void AfterQuiet(ConsoleRun& run, QDeadlineTimer cap, const std::function<void()>& then) {
    // The wait is the quiet time or what is left of the cap, whichever is shorter. If 50 ms remain
    // and kQuietMs is longer, it waits 50 ms; a cap already reached gives 0, not a negative wait.
    const int ms = static_cast<int>(
        std::min<qint64>(ConsoleRun::kQuietMs, std::max<qint64>(0, cap.remainingTime())));
    run.Await(
        &ConsoleTarget::RecordReceived, ms, kAny,
        [&run, cap, then] {
            // Each record begins a new quiet wait under the same cap. The deadline is a fixed
            // moment, so copying it along doesn't extend it, and a watchdog that never stops
            // sending can't hold the command for ever.
            if (cap.hasExpired()) {
                then();
            } else {
                AfterQuiet(run, cap, then);
            }
        },
        then);
}

// Answers said once the settings writes asked so far have ended, or their error.
void AnswerAfterWrites(ConsoleRun& run, const QString& said) {
    // Read now, as the timeout message is made later in a callback that captures only the run and
    // this path.
    const QString path = run.Target().View().settingsPath;
    run.AwaitWrites(
        ConsoleRun::kWriteWaitMs,
        [&run, said](const QString& error) {
            if (error.isEmpty()) {
                run.Out(said);
            } else {
                run.Fail(ServiceExit::kError, error);
            }
        },
        [&run, path] {
            run.Fail(ServiceExit::kError,
                     QStringLiteral("the write to %1 has not finished after %2 s: the service "
                                    "holds the change now and writes it when the file system "
                                    "answers")
                         .arg(path)
                         .arg(ConsoleRun::kWriteWaitMs / 1000));
        });
}

void TellStatus(ConsoleRun& run) {
    ConsoleTarget& t = run.Target();
    const ConsoleSide& side = t.Side();
    // The recount comes before View() is taken below: the view is a copy, and would otherwise show
    // the old adapter count.
    if (side.statusAsks) {
        t.RecountAdapters();
    }
    StatusFacts f;
    f.serviceSince = side.serviceSince;
    f.servicePid = side.servicePid;
    f.onlyDevice = side.onlyDevice;
    f.view = t.View();
    // A target without a hold or checks returns null here, and the matching facts then keep their
    // defaults.
    if (const MaintenanceHold* hold = t.Hold()) {
        f.holdEnd = hold->End();
    }
    if (const ChecksControl* checks = t.Checks()) {
        checks->AddTo(f);
    }
    AddStatus(f, run.Answer());
}

void Status(ConsoleRun& run) {
    ConsoleTarget& t = run.Target();
    t.ReadSettings();
    AfterScan(run, [&run] {
        ConsoleTarget& t = run.Target();
        const auto tell = [&run] { TellStatus(run); };
        const ConsoleView v = t.View();
        // With no active watchdog there is nobody to wait for, so the status is told at once.
        if (v.node.isEmpty()) {
            tell();
        } else if (t.Side().statusAsks) {
            // The records follow the reply, one report each; the list ends when they stop.
            run.Await(
                &ConsoleTarget::ReplyReceived, kWaitMs, kAny,
                [&run, tell] { AfterQuiet(run, QDeadlineTimer(kWaitMs), tell); }, tell);
            t.AskSettings(true);
        } else if (!v.reply) {
            // Found a moment ago: its settings reply is on its way.
            run.Await(&ConsoleTarget::ReplyReceived, kWaitMs, kAny, tell);
        } else {
            tell();
        }
    });
}

void SaveBaseline(ConsoleRun& run) {
    ConsoleTarget& t = run.Target();
    // The order matters: the settings are read first, then the adapters counted, so that the
    // baseline saved is the present count and not an earlier one. The view is taken last to show
    // the saved result.
    t.ReadSettings();
    t.RecountAdapters();
    t.SaveBaseline();
    const ConsoleView v = t.View();
    qCInfo(lcAdapters).noquote() << "baseline saved by a command:" << v.baseline.count
                                 << "display adapters";
    // The last arg() call fills %2 and %3 in one pass, so a percent sign in the path isn't taken
    // for a place marker.
    AnswerAfterWrites(run, QStringLiteral("baseline saved: %1 display adapters, %2 (%3)")
                               .arg(v.baseline.count)
                               .arg(v.baseline.savedOn.value_or(QString()), v.settingsPath));
}

void SetOption(ConsoleRun& run) {
    ConsoleTarget& t = run.Target();
    const ServiceArgs& args = run.Args();
    // Needs args.option to be set; it is dereferenced here and below without a test.
    const QString name = QLatin1String(args.option->word);
    t.SetOption(*args.option, args.optionValue);
    qCInfo(lcSettings).noquote() << "option set by a command:" << name << args.optionShown;
    AnswerAfterWrites(
        run, QStringLiteral("%1: %2 (saved in %3; %4)")
                 .arg(name, args.optionShown, t.View().settingsPath, t.Side().optionTaken));
}

void Hold(ConsoleRun& run) {
    ConsoleTarget& t = run.Target();
    MaintenanceHold* hold = t.Hold();
    if (hold == nullptr) {
        run.Fail(ServiceExit::kError, t.Side().noHold);
        return;
    }
    Outcome kept;
    // Zero seconds stands for releasing the hold. Any other value counts from the target's own
    // clock: 600 at 12:00:00 gives an end of 12:10:00.
    if (run.Args().holdSeconds == 0) {
        kept = hold->Release();
        run.Out(QStringLiteral("maintenance hold: off"));
    } else {
        const QDateTime end = t.Now().addSecs(run.Args().holdSeconds);
        kept = hold->HoldUntil(end);
        run.Out(QStringLiteral("maintenance hold: until %1").arg(end.toString(Qt::ISODate)));
    }
    if (!kept) {
        // It holds in this run; only a restart would forget it.
        qCWarning(lcSession).noquote() << "the hold is not kept across a restart:" << kept.Why();
        // Said with Out and not Fail, so the exit status still reports success.
        run.Out(QStringLiteral("(not kept across a restart: %1)").arg(kept.Why()));
    }
}

void Reload(ConsoleRun& run) {
    ConsoleTarget& t = run.Target();
    ChecksControl* checks = t.Checks();
    if (checks == nullptr) {
        run.Fail(ServiceExit::kError, t.Side().noChecks);
        return;
    }
    checks->Reload(run.Answer());
}

// Waits for the settings reply that holds wanted, as read from the reply: answers done, or
// what the watchdog kept instead, or that it didn't answer.
void AwaitSetting(ConsoleRun& run, const QString& node,
                  std::function<int(const DeviceSettings&)> read, int wanted, const QString& done,
                  std::function<QString(int)> keptText) {
    // Shared by the three callbacks, which outlive this function. It holds the last value that
    // differed from wanted, and is empty while no reply has come or once one has matched.
    auto kept = std::make_shared<std::optional<int>>();
    const bool firstCounts = run.Target().Side().firstReplyCounts;
    run.Await(
        &ConsoleTarget::ReplyReceived, kWaitMs,
        [read, wanted, kept, firstCounts](const DeviceSettings& reply) {
            // Say 3 is wanted and the first reply holds 2. With firstReplyCounts the wait ends
            // there and the command fails with the kept text. Without it the 2 is only noted and
            // the wait goes on: a later 3 clears the note and succeeds.
            const int held = read(reply);
            if (held == wanted) {
                kept->reset();
                return true;
            }
            *kept = held;
            return firstCounts;
        },
        [&run, kept, done, keptText] {
            // This callback also runs for a first reply that didn't match, so the note has to be
            // looked at before success is claimed.
            if (*kept) {
                run.Fail(ServiceExit::kError, keptText(**kept));
            } else {
                run.Out(done);
            }
        },
        [&run, node, kept, keptText] {
            // Time ran out. A noted value means that the watchdog answered but kept its setting,
            // which is kError; no note means silence, which is kNoAnswer.
            if (*kept) {
                run.Fail(ServiceExit::kError, keptText(**kept));
            } else {
                run.Fail(ServiceExit::kNoAnswer,
                         QStringLiteral("the watchdog at %1 did not answer").arg(node));
            }
        });
}

void DeviceCommand(ConsoleRun& run) {
    AfterScan(run, [&run] {
        ConsoleTarget& t = run.Target();
        const ServiceArgs& args = run.Args();
        // Read only after the scan, as the node may not be known before it. The copy goes into the
        // callbacks, so messages name the watchdog the command was meant for.
        const QString node = t.View().node;
        if (node.isEmpty()) {
            const QString& only = t.Side().onlyDevice;
            run.Fail(ServiceExit::kNoWatchdog,
                     QStringLiteral("no watchdog found%1")
                         .arg(only.isEmpty() ? QString() : " at " + only));
            return;
        }
        switch (args.command) {
        case Kind::SetCountdown: {
            const DeviceCountdown wanted = DeviceCountdown::FromMinutes(args.countdownMinutes);
            // The settings reply tells what the watchdog now holds.
            AwaitSetting(
                run, node, [](const DeviceSettings& r) { return r.countdown.index; }, wanted.index,
                QStringLiteral("countdown set to %1 minutes on %2")
                    .arg(args.countdownMinutes)
                    .arg(node),
                [node](int held) {
                    return QStringLiteral("the watchdog at %1 kept its countdown of %2 minutes")
                        .arg(node)
                        .arg(DeviceCountdown{held}.Minutes());
                });
            // The change goes out first and the question second, so that the reply can show the
            // new value. The wait for that reply is already in place.
            t.SetDeviceCountdown(wanted);
            t.AskSettings(false);
            return;
        }
        case Kind::SetSound:
            AwaitSetting(
                run, node, [](const DeviceSettings& r) { return r.SoundOn() ? 1 : 0; },
                args.soundOn ? 1 : 0,
                QStringLiteral("sound %1 on %2").arg(OnOffWord(args.soundOn), node),
                [node](int held) {
                    return QStringLiteral("the watchdog at %1 kept its sound %2")
                        .arg(node, OnOffWord(held == 1));
                });
            t.SetSound(args.soundOn);
            t.AskSettings(false);
            return;
        // Confirmed by a signal of its own rather than by a settings reply, so there is no value
        // to compare and no AskSettings afterwards.
        case Kind::ClearStatistics:
            run.Await(
                &ConsoleTarget::StatisticsCleared, kWaitMs, kAny,
                [&run, node] { run.Out(QStringLiteral("reset list cleared on %1").arg(node)); },
                [&run, node] {
                    run.Fail(ServiceExit::kNoAnswer,
                             QStringLiteral("the watchdog at %1 did not confirm the clearing")
                                 .arg(node));
                });
            // The list held goes at once: what the service reports is the cleared list from now.
            t.ClearStatistics();
            qCInfo(lcDevice).noquote() << "reset list cleared by a command on" << node;
            return;
        // Dispatch sends only the three kinds above to this function. A new device command needs a
        // case in both switches.
        default:
            run.Fail(ServiceExit::kUsage, QStringLiteral("not a command"));
            return;
        }
    });
}

} // namespace

QString OnOffWord(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

namespace {

void Dispatch(ConsoleRun& run) {
    switch (run.Args().command) {
    case Kind::Status:
        Status(run);
        return;
    case Kind::SaveBaseline:
        SaveBaseline(run);
        return;
    case Kind::SetOption:
        SetOption(run);
        return;
    case Kind::Hold:
        Hold(run);
        return;
    case Kind::Reload:
        Reload(run);
        return;
    case Kind::SetCountdown:
    case Kind::SetSound:
    case Kind::ClearStatistics:
        DeviceCommand(run);
        return;
    default:
        run.Fail(ServiceExit::kUsage, QStringLiteral("not a command"));
        return;
    }
}

} // namespace

void StartConsoleCommand(ConsoleRun& run) {
    run.Start([&run] {
        const QString& folder = run.Target().Side().settingsFolder;
        // Only commands that write settings need the folder. For the others a default Outcome
        // stands for success, so a status can't fail over a folder it doesn't write to.
        if (const Outcome made =
                WritesSettings(run.Args().command) ? ConfigFolder::Ensure(folder) : Outcome();
            !made) {
            run.Fail(ServiceExit::kError, made.Why());
            return;
        }
        Dispatch(run);
    });
}
