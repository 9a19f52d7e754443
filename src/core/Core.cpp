#include "core/Core.h"

#include "core/BuildSettings.h"
#include "core/Log.h"
#include "core/SessionEnd.h"
#include "core/SharedState.h"
#include "core/adapters/AdapterSource.h"
#include "core/device/HidController.h"
#include "core/device/Protocol.h"
#include "core/settings/Autorun.h"

Core::Core(SharedState& s, CorePorts& p, ErrorSink errors)
    : state(s), ports(p), settings(s, p.settingsFolder), device(s, *p.hid, *p.clock),
      adapters(s, options, *p.adapters, *p.clock, settings), countdown(s, options, *p.rebooter),
      errors_(std::move(errors)) {
    // One wake per half second: the scheduler rides the countdown's timer, which runs from here
    // to the end. Followed before the countdown's tick is bound, so the heartbeat goes out first
    // in each wake.
    device.Timer1.Follow(&countdown.Timer1);
    Bind();
    for (BeatTimer* rider : ports.beatRiders) {
        rider->Follow(&countdown.Timer1);
    }
    device.Timer1.start();
    countdown.Timer1.start();
}

Core::~Core() {
    for (BeatTimer* rider : ports.beatRiders) {
        rider->Follow(nullptr);
    }
    device.Timer1.stop();
    countdown.Timer1.stop();
}

void Core::Bind() {
    auto guard = [this](auto handler) {
        return [this, handler](auto&&...) { RunGuarded(errors_, handler); };
    };
    connect(&device.Timer1, &BeatTimer::timeout, this, guard([this] { Timer1Timer(); }));
    connect(&countdown.Timer1, &QTimer::timeout, this, guard([this] { countdown.Timer1Timer(); }));
    connect(ports.hid, &HidController::DeviceChange, this, guard([this] { device.Rescan(); }));
    connect(ports.hid, &HidController::DeviceData, this,
            [this](HidDevice* dev, quint8 id, const QByteArray& data) {
                RunGuarded(errors_, [&] { device.ShowRead(dev, id, data); });
            });
    connect(ports.devNodes, &DeviceNodeWatcher::DevNodesChanged, this,
            guard([this] { DeviceNodesChanged(); }));
    connect(ports.sessionEnd, &SessionEnd::Ending, this, guard([this] { SessionEnding(); }));
    // Inside the report's own handling, so a refused write is reported by that guard.
    connect(&device, &DeviceSession::KeepOnReleased, this, [this] { ReleaseKeepOn(); });
    connect(&countdown, &Countdown::Ended, this, [this] { Terminate(); });
    connect(&adapters, &AdapterWatch::LossDetected, this, [this] {
        if (!countdown.Shown()) {
            qCInfo(lcAdapters).noquote()
                << QStringLiteral(
                       "adapter loss: countdown starts, %1 display adapters of the saved "
                       "%2, length %3 minutes")
                       .arg(state.AdapterCount)
                       .arg(state.SavedAdapterCount)
                       .arg(options.countdownChoice + 2);
        }
    });
}

StoredSettings Core::LoadSettings() {
    state.StatisticsRequestDue = true;
    StoredSettings stored = settings.Load();
    qCInfo(lcSession).noquote() << "HangGuard" << HgBuild::ProgramVersion()
                                << "started; settings file" << state.SettingsPath;
    adapters.TakeAdapterCensus();
    const int choice = stored.Integer(Setting::CountdownChoice);
    options.countdownChoice = choice >= 0 && choice < kCountdownChoices ? choice : -1;
    state.SavedAdapterCount = stored.Integer(Setting::BaselineCount);
    state.SavedAdapterDate = stored.Text(Setting::BaselineDate);
    options.hideAtStart = stored.Bool(Setting::HideAtStart);
    options.startAtLogOn = stored.Bool(Setting::StartAtLogOn);
    return stored;
}

void Core::ApplyStoredOptions(const StoredSettings& stored) {
    options.keepComputerOn = stored.Bool(Setting::KeepComputerOn);
    state.KeepComputerOn = options.keepComputerOn;
    options.watchAdapters = stored.Bool(Setting::WatchAdapters);
    state.WatchAdapters = options.watchAdapters;
    options.shutdownNotice = stored.Bool(Setting::ShutdownNotice);
    options.countAdaptersAtBoot = stored.Bool(Setting::CountAdaptersAtBoot);
    options.rebootByProgram = stored.Bool(Setting::RebootByProgram);
    options.useHgInReboot = stored.Bool(Setting::UseHgInReboot);
}

void Core::StartupCheck() {
    adapters.StartupCheck();
}

void Core::SetHideAtStart(bool on) {
    options.hideAtStart = on;
    settings.Write(Setting::HideAtStart, on);
}

void Core::SetStartAtLogOn(bool on) {
    options.startAtLogOn = on;
    ports.autorun->SetAutorun(ports.executablePath.left(255), on);
    settings.Write(Setting::StartAtLogOn, on);
}

void Core::SetKeepComputerOn(bool on) {
    options.keepComputerOn = on;
    state.KeepComputerOn = on;
    settings.Write(Setting::KeepComputerOn, on);
}

void Core::SetWatchAdapters(bool on) {
    options.watchAdapters = on;
    state.WatchAdapters = on;
    settings.Write(Setting::WatchAdapters, on);
}

void Core::SetShutdownNotice(bool on) {
    state.WatchAdapters = options.watchAdapters;
    options.shutdownNotice = on;
    settings.Write(Setting::ShutdownNotice, on);
}

void Core::SetRebootByProgram(bool on) {
    options.rebootByProgram = on;
    settings.Write(Setting::RebootByProgram, on);
}

void Core::SetUseHgInReboot(bool on) {
    options.useHgInReboot = on;
    settings.Write(Setting::UseHgInReboot, on);
}

void Core::SetCountAdaptersAtBoot(bool on) {
    state.WatchAdapters = options.watchAdapters;
    options.countAdaptersAtBoot = on;
    settings.Write(Setting::CountAdaptersAtBoot, on);
}

void Core::SetCountdownChoice(int index) {
    state.WatchAdapters = options.watchAdapters;
    options.countdownChoice = index;
    settings.Write(Setting::CountdownChoice, index);
}

void Core::Timer1Timer() {
    const int interval = device.Timer1.interval();
    adapters.PendingLossStep(countdownReady_);
    device.Scheduler();
    if (device.Timer1.interval() != interval && device.Timer1.OnBeat()) {
        // Back from the quick tick after a find: the next heartbeat a full period after this
        // one, and the beat with it, so the two stay one wake.
        countdown.Timer1.start();
    }
}

void Core::DeviceNodesChanged() {
    adapters.DeviceNodesChanged();
    countdown.DeviceNodesChanged();
}

void Core::ReleaseKeepOn() {
    if (options.keepComputerOn) {
        emit KeepComputerOnReleased();
        SetKeepComputerOn(false);
    }
}

void Core::CloseNotice() {
    if (!state.KeepComputerOn && options.shutdownNotice && state.DeviceReady) {
        device.SendShutdownNotice();
        qCInfo(lcSession) << "shutdown notice sent to the watchdog";
    }
}

void Core::SessionEnding() {
    qCInfo(lcSession) << "ending: the session ends";
    if (options.useHgInReboot && options.shutdownNotice && !state.KeepComputerOn &&
        state.DeviceReady) {
        device.SendShutdownNotice();
        qCInfo(lcSession) << "shutdown notice sent to the watchdog";
    }
    ports.sessionEnd->Release();
    Terminate();
}

void Core::Terminate() {
    if (terminateRequested_) {
        return;
    }
    terminateRequested_ = true;
    // No tick runs after the terminate request.
    device.Timer1.stop();
    countdown.Timer1.stop();
    emit Terminating();
}
