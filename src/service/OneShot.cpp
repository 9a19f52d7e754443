/*
 * Carries out one console command and returns its exit code: Run hands the words to the running
 * service, or does the work itself through Alone when there is none. A command that needs the core
 * makes its own Link, whose signals set flags, and WaitUntil turns the event loop until a flag is
 * set or the time is up. Changes to the watchdog's settings are sent first and then checked
 * against its next settings reply. Results gather in a CommandAnswer, printed at the end.
 */
#include "service/OneShot.h"

#include "core/ConsoleCore.h"
#include "core/ControlChannel.h"
#include "core/HgError.h"
#include "core/Log.h"
#include "core/device/HidController.h"
#include "platform/linux/ConfigFolder.h"
#include "service/StatusReport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>

// Returns whether done held. It is asked before each round of events and once more at the end, so
// a reply handled in the last round still counts. As it is asked many times, done must have no
// effect of its own.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
}

namespace {

// The console's core, found, selected, its replies kept.
struct Link {
    ConsoleCore core;
    bool scanned = false;
    bool settingsIn = false;
    bool cleared = false;
    bool sound = false;
    DeviceCountdown countdown;
    QString firmware;
    // Restarted by the settings reply and by each record, it measures the silence that ends the
    // reset list.
    QElapsedTimer sinceLastReply;

    Link(const OneShot::Ports& ports, const QString& folder)
        : core(*ports.hid, *ports.adapters, *ports.clock, folder, [](const QString& message) {
              qCCritical(lcSession).noquote() << "error:" << message;
          }) {
        const DeviceSession& session = core.Device();
        // Connected here, before Found starts the watch, so the scan's signal can't be missed.
        QObject::connect(&core, &ConsoleCore::Rescanned, &core, [this] { scanned = true; });
        QObject::connect(&session, &DeviceSession::SettingsReceived, &core,
                         [this](bool on, int index, const QString& caption) {
                             settingsIn = true;
                             sound = on;
                             countdown = {index};
                             firmware = caption;
                             sinceLastReply.start();
                         });
        QObject::connect(&session, &DeviceSession::StatisticsRecordReceived, &core,
                         [this] { sinceLastReply.start(); });
        QObject::connect(&session, &DeviceSession::StatisticsCleared, &core,
                         [this] { cleared = true; });
    }

    // False when the scan didn't end in time and also when it ended without a watchdog ready;
    // callers treat both alike.
    bool Found() {
        core.WatchDevices();
        return WaitUntil([this] { return scanned; }, OneShot::kWaitMs) && core.DeviceReady();
    }

    // Asks for the settings (and the reset list when due) and waits for the settings reply.
    bool AskSettings() {
        // Cleared first, so a reply from an earlier call doesn't end this wait.
        settingsIn = false;
        core.AskSettings();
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
    // A port that isn't given and a service that isn't there both lead to Alone. An error in
    // asking doesn't, nor does an answer that can't be decoded, since the service may have carried
    // the command out.
    if (ports_.service == nullptr) {
        a = Alone();
    } else {
        const Result<std::optional<QByteArray>> packet =
            ports_.service->Ask(CommandRequest(args_.words, ControlChannel::kMaxRequest));
        if (!packet) {
            // Never beside the service: a second reader of the watchdog doubles its records.
            a.Fail(ServiceExit::kError, packet.Why());
        } else if (!packet->has_value()) {
            a = Alone();
        } else if (auto answer = CommandAnswer::Decode(**packet)) {
            a = *answer;
        } else {
            a.Fail(ServiceExit::kError, QStringLiteral("the service's answer can't be read"));
        }
    }
    a.Print(out_, err_);
    return a.exitCode;
}

CommandAnswer OneShot::Alone() {
    CommandAnswer a;
    try {
        if (const Outcome folder =
                WritesSettings(args_.command) ? ConfigFolder::Ensure(folder_) : Outcome();
            !folder) {
            a.Fail(ServiceExit::kError, folder.Why());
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
        case ServiceArgs::Command::Reload:
            a.Fail(ServiceExit::kError,
                   QStringLiteral("the service doesn't run: it reads its checks when it starts"));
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
        // The commands add their success line after the write, so one that throws leaves only the
        // error in the answer.
        a.Fail(ServiceExit::kError, e.text);
    }
    return a;
}

void OneShot::Status(CommandAnswer& a) {
    Link link(ports_, folder_);
    // Read before the baseline and the options are taken from the core, and before the search for
    // the watchdog, so they are told even when none is found.
    const StoredSettings stored = link.core.LoadSettings();
    StatusFacts f;
    f.settingsPath = link.core.SettingsPath();
    f.onlyDevice = args_.device;
    f.baseline = link.core.SavedAdapterCount();
    f.baselineDate = link.core.SavedAdapterDate();
    f.options = OptionsOf(stored);

    const bool found = link.Found();
    const DeviceSession& session = link.core.Device();
    f.watchdogs = session.DeviceNames();
    if (found) {
        f.activeRow = 0;
        f.device = session.ActiveDevice()->Node();
        if (link.AskSettings()) {
            // The records follow the reply, one report each; the list ends when they stop.
            WaitUntil([&] { return link.sinceLastReply.elapsed() >= kQuietMs; }, kWaitMs);
            // The result of the wait for silence is not used: if records still come when kWaitMs
            // is over, the list is told as far as it came. Without a settings reply answered stays
            // at its default, with the device still named.
            f.answered = true;
            f.firmware = link.firmware;
            f.countdown = link.countdown;
            f.sound = link.sound;
            f.resets = session.ResetList();
        }
    }
    link.core.RecountAdapters();
    f.adapters = link.core.AdapterCount();
    AddStatus(f, a);
}

void OneShot::SaveBaseline(CommandAnswer& a) {
    Link link(ports_, folder_);
    link.core.LoadSettings();
    // SaveBaseline is given no number, so the core's own count must be fresh before it. The answer
    // then reads the saved values back from the core.
    link.core.RecountAdapters();
    link.core.SaveBaseline();
    a.Out(QStringLiteral("baseline saved: %1 display adapters, %2 (%3)")
              .arg(link.core.SavedAdapterCount())
              .arg(link.core.SavedAdapterDate(), link.core.SettingsPath()));
}

void OneShot::SetOption(CommandAnswer& a) {
    Link link(ports_, folder_);
    const QString name = args_.words.value(1);
    QString value = OnOffWord(args_.optionOn);
    switch (args_.command) {
    case ServiceArgs::Command::SetWatchAdapters:
        link.core.WriteOption(Setting::WatchAdapters, args_.optionOn);
        break;
    case ServiceArgs::Command::SetReboot:
        link.core.WriteOption(Setting::RebootByProgram, args_.optionOn);
        break;
    case ServiceArgs::Command::SetUseWatchdogInReboot:
        link.core.WriteOption(Setting::UseHgInReboot, args_.optionOn);
        break;
    default:
        // HG.ini holds the countdown's choice, not its minutes: the minutes are turned into the
        // choice for the write, while the answer shows them as given.
        link.core.WriteOption(Setting::CountdownChoice,
                              AdapterCountdown::FromMinutes(args_.adapterCountdownMinutes).choice);
        value = QStringLiteral("%1 minutes").arg(args_.adapterCountdownMinutes);
        break;
    }
    a.Out(QStringLiteral("%1: %2 (saved in %3; the service takes it at its next start)")
              .arg(name, value, link.core.SettingsPath()));
}

void OneShot::DeviceCommand(CommandAnswer& a) {
    Link link(ports_, folder_);
    if (!link.Found()) {
        a.Fail(ServiceExit::kNoWatchdog,
               QStringLiteral("no watchdog found%1")
                   .arg(args_.device.isEmpty() ? QString() : " at " + args_.device));
        return;
    }
    const QString node = link.core.Device().ActiveDevice()->Node();
    // Comes before AskSettings, which also asks for the reset list when due: the commands below
    // use the settings reply or the clearing's signal alone.
    link.core.SkipStatistics();
    switch (args_.command) {
    case ServiceArgs::Command::SetCountdown: {
        // Compared by index, which is what the reply carries. If, say, 5 minutes were asked and
        // the reply holds the index for 3, the indexes differ and the answer is an error naming
        // the 3 minutes still held.
        const DeviceCountdown wanted = DeviceCountdown::FromMinutes(args_.countdownMinutes);
        link.core.SetDeviceCountdown(wanted);
        // The settings reply tells what the watchdog now holds.
        if (!link.AskSettings()) {
            a.Fail(ServiceExit::kNoAnswer,
                   QStringLiteral("the watchdog at %1 did not answer").arg(node));
        } else if (link.countdown.index != wanted.index) {
            a.Fail(ServiceExit::kError,
                   QStringLiteral("the watchdog at %1 kept its countdown of %2 minutes")
                       .arg(node)
                       .arg(link.countdown.Minutes()));
        } else {
            a.Out(QStringLiteral("countdown set to %1 minutes on %2")
                      .arg(args_.countdownMinutes)
                      .arg(node));
        }
        return;
    }
    case ServiceArgs::Command::SetSound:
        link.core.SetSound(args_.soundOn);
        // Silence gives kNoAnswer, a reply with the other state kError: asked for on and told off,
        // the answer says the watchdog kept its sound off.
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
        link.core.ClearStatistics();
        // cleared starts false in this command's own Link, so it needs no reset before the
        // request. kNoAnswer says only that no confirmation came in time, not that the list is
        // unchanged.
        if (!WaitUntil([&] { return link.cleared; }, kWaitMs)) {
            a.Fail(ServiceExit::kNoAnswer,
                   QStringLiteral("the watchdog at %1 did not confirm the clearing").arg(node));
        } else {
            a.Out(QStringLiteral("reset list cleared on %1").arg(node));
        }
        return;
    // Reached only once a watchdog was found; without one the answer is kNoWatchdog.
    default:
        a.Fail(ServiceExit::kUsage, QStringLiteral("not a command"));
        return;
    }
}
