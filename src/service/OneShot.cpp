#include "service/OneShot.h"

#include "core/ControlChannel.h"
#include "core/HgError.h"
#include "core/Options.h"
#include "core/SharedState.h"
#include "core/adapters/AdapterWatch.h"
#include "core/device/DeviceSession.h"
#include "core/device/HidController.h"
#include "core/settings/Settings.h"
#include "platform/linux/ConfigFolder.h"
#include "service/StatusReport.h"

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

} // namespace

QString OnOffWord(bool on) {
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

OneShot::OneShot(const ServiceArgs& args, const QString& settingsFolder, Ports ports,
                 std::FILE* out, std::FILE* err)
    : args_(args), folder_(settingsFolder), ports_(ports), out_(out), err_(err) {}

int OneShot::Run() {
    CommandAnswer a;
    if (ports_.service == nullptr) {
        a = Alone();
    } else {
        QByteArray packet;
        QString error;
        switch (ports_.service->Ask(CommandRequest(args_.words, ControlChannel::kMaxRequest),
                                    &packet, &error)) {
        case ControlClient::Outcome::NoService:
            a = Alone();
            break;
        case ControlClient::Outcome::Answered:
            if (auto answer = CommandAnswer::Decode(packet)) {
                a = *answer;
            } else {
                a.Fail(ServiceExit::kError, QStringLiteral("the service's answer can't be read"));
            }
            break;
        case ControlClient::Outcome::Failed:
            // Never beside the service: a second reader of the watchdog doubles its records.
            a.Fail(ServiceExit::kError, error);
            break;
        }
    }
    a.Print(out_, err_);
    return a.exitCode;
}

CommandAnswer OneShot::Alone() {
    CommandAnswer a;
    try {
        if (QString why; WritesSettings(args_.command) && !ConfigFolder::Ensure(folder_, &why)) {
            a.Fail(ServiceExit::kError, why);
            return a;
        }
        switch (args_.command) {
        case ServiceArgs::Command::Status:
            Status(a);
            break;
        case ServiceArgs::Command::SaveBaseline:
            SaveBaseline(a);
            break;
        case ServiceArgs::Command::SetWatchAdapters:
        case ServiceArgs::Command::SetReboot:
        case ServiceArgs::Command::SetUseWatchdogInReboot:
        case ServiceArgs::Command::SetAdapterCountdown:
            SetOption(a);
            break;
        case ServiceArgs::Command::Hold:
            // The hold pauses what the running service does: it is the service's to keep.
            a.Fail(ServiceExit::kError,
                   QStringLiteral("the service doesn't run: a hold is kept by the running "
                                  "service"));
            break;
        default:
            DeviceCommand(a);
            break;
        }
    } catch (const HgError& e) {
        a.Fail(ServiceExit::kError, e.text);
    }
    return a;
}

void OneShot::Status(CommandAnswer& a) {
    SharedState state;
    Options options;
    Settings settings(state, folder_);
    const StoredSettings stored = settings.Load();
    StatusFacts f;
    f.settingsPath = state.SettingsPath;
    f.onlyDevice = args_.device;
    f.baseline = stored.Integer(Setting::BaselineCount);
    f.baselineDate = stored.Text(Setting::BaselineDate);
    f.options = OptionsOf(stored);
    AdapterWatch adapters(state, options, *ports_.adapters, *ports_.clock, settings);

    Link link(state, *ports_.hid, *ports_.clock);
    const bool found = link.Found();
    f.watchdogs = link.session.DeviceNames();
    if (found) {
        f.activeRow = 0;
        f.device = link.session.ActiveDevice->Node();
        if (link.AskSettings()) {
            // The records follow the reply, one report each; the list ends when they stop.
            WaitUntil([&] { return link.sinceLastReply.elapsed() >= kQuietMs; }, kWaitMs);
            f.answered = true;
            f.firmware = link.firmware;
            f.countdownIndex = link.countdownIndex;
            f.sound = link.sound;
            f.resets = link.session.ResetList();
        }
    }
    adapters.TakeAdapterCensus();
    f.adapters = state.AdapterCount;
    AddStatus(f, a);
}

void OneShot::SaveBaseline(CommandAnswer& a) {
    SharedState state;
    Options options;
    Settings settings(state, folder_);
    settings.Load();
    AdapterWatch adapters(state, options, *ports_.adapters, *ports_.clock, settings);
    adapters.TakeAdapterCensus();
    adapters.SaveBaseline();
    a.Out(QStringLiteral("baseline saved: %1 display adapters, %2 (%3)")
              .arg(state.SavedAdapterCount)
              .arg(state.SavedAdapterDate, state.SettingsPath));
}

void OneShot::SetOption(CommandAnswer& a) {
    SharedState state;
    Settings settings(state, folder_);
    const QString name = args_.words.value(1);
    QString value = OnOffWord(args_.optionOn);
    switch (args_.command) {
    case ServiceArgs::Command::SetWatchAdapters:
        settings.Write(Setting::WatchAdapters, args_.optionOn);
        break;
    case ServiceArgs::Command::SetReboot:
        settings.Write(Setting::RebootByProgram, args_.optionOn);
        break;
    case ServiceArgs::Command::SetUseWatchdogInReboot:
        settings.Write(Setting::UseHgInReboot, args_.optionOn);
        break;
    default:
        settings.Write(Setting::CountdownChoice,
                       args_.adapterCountdownMinutes - kMinAdapterCountdownMinutes);
        value = QStringLiteral("%1 minutes").arg(args_.adapterCountdownMinutes);
        break;
    }
    a.Out(QStringLiteral("%1: %2 (saved in %3; the service takes it at its next start)")
              .arg(name, value, state.SettingsPath));
}

void OneShot::DeviceCommand(CommandAnswer& a) {
    SharedState state;
    Link link(state, *ports_.hid, *ports_.clock);
    if (!link.Found()) {
        a.Fail(ServiceExit::kNoWatchdog,
               QStringLiteral("no watchdog found%1")
                   .arg(args_.device.isEmpty() ? QString() : " at " + args_.device));
        return;
    }
    const QString node = link.session.ActiveDevice->Node();
    state.StatisticsRequestDue = false;
    switch (args_.command) {
    case ServiceArgs::Command::SetCountdown: {
        const int index = args_.countdownMinutes - 1;
        link.session.SendCountdown(index);
        // The settings reply tells what the watchdog now holds.
        if (!link.AskSettings()) {
            a.Fail(ServiceExit::kNoAnswer,
                   QStringLiteral("the watchdog at %1 did not answer").arg(node));
        } else if (link.countdownIndex != index) {
            a.Fail(ServiceExit::kError,
                   QStringLiteral("the watchdog at %1 kept its countdown of %2 minutes")
                       .arg(node)
                       .arg(link.countdownIndex + 1));
        } else {
            a.Out(QStringLiteral("countdown set to %1 minutes on %2")
                      .arg(args_.countdownMinutes)
                      .arg(node));
        }
        return;
    }
    case ServiceArgs::Command::SetSound:
        link.session.SendSound(args_.soundOn);
        if (!link.AskSettings()) {
            a.Fail(ServiceExit::kNoAnswer,
                   QStringLiteral("the watchdog at %1 did not answer").arg(node));
        } else if (link.sound != args_.soundOn) {
            a.Fail(ServiceExit::kError, QStringLiteral("the watchdog at %1 kept its sound %2")
                                            .arg(node, OnOffWord(link.sound)));
        } else {
            a.Out(QStringLiteral("sound %1 on %2").arg(OnOffWord(args_.soundOn), node));
        }
        return;
    case ServiceArgs::Command::ClearStatistics:
        link.session.ClearStatistics();
        if (!WaitUntil([&] { return link.cleared; }, kWaitMs)) {
            a.Fail(ServiceExit::kNoAnswer,
                   QStringLiteral("the watchdog at %1 did not confirm the clearing").arg(node));
        } else {
            a.Out(QStringLiteral("reset list cleared on %1").arg(node));
        }
        return;
    default:
        a.Fail(ServiceExit::kUsage, QStringLiteral("not a command"));
        return;
    }
}
