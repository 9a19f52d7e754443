#include "service/OneShot.h"

#include "core/HgError.h"
#include "core/Options.h"
#include "core/SharedState.h"
#include "core/adapters/AdapterWatch.h"
#include "core/device/DeviceSession.h"
#include "core/device/HidController.h"
#include "core/settings/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
}

namespace {

// The device session of a command: found, selected, its replies kept.
struct Link {
    SharedState& state;
    DeviceSession session;
    bool scanned = false;
    bool settingsIn = false;
    bool cleared = false;
    bool sound = false;
    int countdownIndex = -1;
    QString firmware;
    QElapsedTimer sinceLastReply;

    Link(SharedState& s, HidController& hid, Clock& clock) : state(s), session(s, hid, clock) {
        QObject::connect(&hid, &HidController::DeviceChange, &session, [this] {
            session.Rescan();
            scanned = true;
        });
        QObject::connect(&hid, &HidController::DeviceData, &session, &DeviceSession::ShowRead);
        QObject::connect(&session, &DeviceSession::SettingsReceived, &session,
                         [this](bool on, int index, const QString& caption) {
                             settingsIn = true;
                             sound = on;
                             countdownIndex = index;
                             firmware = caption;
                             sinceLastReply.start();
                         });
        QObject::connect(&session, &DeviceSession::StatisticsRecordReceived, &session,
                         [this] { sinceLastReply.start(); });
        QObject::connect(&session, &DeviceSession::StatisticsCleared, &session,
                         [this] { cleared = true; });
        hid.Start();
    }

    bool Found() {
        return WaitUntil([this] { return scanned; }, OneShot::kWaitMs) && state.DeviceReady;
    }

    // Asks for the settings (and the reset list when due) and waits for the settings reply.
    bool AskSettings() {
        settingsIn = false;
        state.SettingsRequestDue = true;
        session.SendRequests();
        return WaitUntil([this] { return settingsIn; }, OneShot::kWaitMs);
    }
};

QString Yes(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace

OneShot::OneShot(const ServiceArgs& args, const QString& settingsFolder, Ports ports,
                 std::FILE* out, std::FILE* err)
    : args_(args), folder_(settingsFolder), ports_(ports), out_(out), err_(err) {}

void OneShot::Print(const QString& line) {
    std::fprintf(out_, "%s\n", line.toLocal8Bit().constData());
    std::fflush(out_);
}

void OneShot::Fail(const QString& line) {
    std::fprintf(err_, "hangguardd: %s\n", line.toLocal8Bit().constData());
    std::fflush(err_);
}

int OneShot::Run() {
    try {
        switch (args_.command) {
        case ServiceArgs::Command::Status:
            return Status();
        case ServiceArgs::Command::SaveBaseline:
            return SaveBaseline();
        default:
            return DeviceCommand();
        }
    } catch (const HgError& e) {
        Fail(e.text);
        return ServiceExit::kError;
    }
}

int OneShot::Status() {
    SharedState state;
    Options options;
    Settings settings(state, folder_);
    const StoredSettings stored = settings.Load();
    state.SavedAdapterCount = stored.Integer(Setting::BaselineCount);
    state.SavedAdapterDate = stored.Text(Setting::BaselineDate);
    AdapterWatch adapters(state, options, *ports_.adapters, *ports_.clock, settings);

    Link link(state, *ports_.hid, *ports_.clock);
    const bool found = link.Found();
    const QStringList names = link.session.DeviceNames();
    Print(QStringLiteral("watchdogs found: %1").arg(names.size()));
    for (int i = 0; i < names.size(); ++i) {
        Print(QStringLiteral("  %1%2").arg(names[i],
                                           i == 0 ? QStringLiteral(" (asked)") : QString()));
    }
    int result = ServiceExit::kOk;
    if (!found) {
        Fail(QStringLiteral("no watchdog found%1")
                 .arg(args_.device.isEmpty() ? QString() : " at " + args_.device));
        result = ServiceExit::kNoWatchdog;
    } else {
        Print(QStringLiteral("device: %1").arg(link.session.ActiveDevice->Node()));
        if (!link.AskSettings()) {
            Fail(QStringLiteral("the watchdog did not answer"));
            result = ServiceExit::kNoAnswer;
        } else {
            // The records follow the reply, one report each; the list ends when they stop.
            WaitUntil([&] { return link.sinceLastReply.elapsed() >= kQuietMs; }, kWaitMs);
            Print(QStringLiteral("firmware: %1").arg(link.firmware));
            Print(link.countdownIndex >= 0 && link.countdownIndex < 10
                      ? QStringLiteral("countdown: %1 minutes").arg(link.countdownIndex + 1)
                      : QStringLiteral("countdown: not set"));
            Print(QStringLiteral("sound: %1").arg(Yes(link.sound)));
            const QStringList& resets = link.session.ResetList();
            Print(QStringLiteral("resets: %1").arg(resets.size()));
            for (const QString& line : resets) {
                Print(QStringLiteral("  ") + line);
            }
        }
    }
    adapters.TakeAdapterCensus();
    Print(QStringLiteral("display adapters: %1").arg(state.AdapterCount));
    Print(state.SavedAdapterCount > 0 ? QStringLiteral("baseline: %1 display adapters, saved %2")
                                            .arg(state.SavedAdapterCount)
                                            .arg(state.SavedAdapterDate)
                                      : QStringLiteral("baseline: none"));
    return result;
}

int OneShot::SaveBaseline() {
    SharedState state;
    Options options;
    Settings settings(state, folder_);
    settings.Load();
    AdapterWatch adapters(state, options, *ports_.adapters, *ports_.clock, settings);
    adapters.TakeAdapterCensus();
    adapters.SaveBaseline();
    Print(QStringLiteral("baseline saved: %1 display adapters, %2 (%3)")
              .arg(state.SavedAdapterCount)
              .arg(state.SavedAdapterDate, state.SettingsPath));
    return ServiceExit::kOk;
}

int OneShot::DeviceCommand() {
    SharedState state;
    Link link(state, *ports_.hid, *ports_.clock);
    if (!link.Found()) {
        Fail(QStringLiteral("no watchdog found%1")
                 .arg(args_.device.isEmpty() ? QString() : " at " + args_.device));
        return ServiceExit::kNoWatchdog;
    }
    const QString node = link.session.ActiveDevice->Node();
    state.StatisticsRequestDue = false;
    switch (args_.command) {
    case ServiceArgs::Command::SetCountdown: {
        const int index = args_.countdownMinutes - 1;
        link.session.SendCountdown(index);
        // The settings reply tells what the watchdog now holds.
        if (!link.AskSettings()) {
            Fail(QStringLiteral("the watchdog at %1 did not answer").arg(node));
            return ServiceExit::kNoAnswer;
        }
        if (link.countdownIndex != index) {
            Fail(QStringLiteral("the watchdog at %1 kept its countdown of %2 minutes")
                     .arg(node)
                     .arg(link.countdownIndex + 1));
            return ServiceExit::kError;
        }
        Print(QStringLiteral("countdown set to %1 minutes on %2")
                  .arg(args_.countdownMinutes)
                  .arg(node));
        return ServiceExit::kOk;
    }
    case ServiceArgs::Command::SetSound:
        link.session.SendSound(args_.soundOn);
        if (!link.AskSettings()) {
            Fail(QStringLiteral("the watchdog at %1 did not answer").arg(node));
            return ServiceExit::kNoAnswer;
        }
        if (link.sound != args_.soundOn) {
            Fail(QStringLiteral("the watchdog at %1 kept its sound %2").arg(node, Yes(link.sound)));
            return ServiceExit::kError;
        }
        Print(QStringLiteral("sound %1 on %2").arg(Yes(args_.soundOn), node));
        return ServiceExit::kOk;
    case ServiceArgs::Command::ClearStatistics:
        link.session.ClearStatistics();
        if (!WaitUntil([&] { return link.cleared; }, kWaitMs)) {
            Fail(QStringLiteral("the watchdog at %1 did not confirm the clearing").arg(node));
            return ServiceExit::kNoAnswer;
        }
        Print(QStringLiteral("reset list cleared on %1").arg(node));
        return ServiceExit::kOk;
    default:
        return ServiceExit::kUsage;
    }
}
