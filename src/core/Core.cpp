/*
 * Ties the device link, the settings, the adapter watch and the countdown together under one
 * half-second beat. A tick of the session's timer steps a pending adapter loss and then lets the
 * session do its sending, while the countdown steps on the beat itself. Replies come back through
 * ApplyReply, and what the parts signal is told on to the faces. The constructor starts the beat,
 * Start loads the options, and WatchDevices begins the enumeration. The endings run into
 * Terminate, which takes effect once.
 */
#include "core/Core.h"

#include "core/Log.h"
#include "core/ProgramVersion.h"
#include "core/SessionEnd.h"
#include "core/adapters/AdapterSource.h"
#include "core/device/HidController.h"
#include "core/device/Protocol.h"
#include "core/device/StatisticsFile.h"
#include "core/settings/Autorun.h"
#include "core/settings/SettingsWrites.h"

// ownBeat_ is made only when the ports bring no beat, and is declared before beat_ so that the
// reference has something to bind to. The sink is moved into errors_ before the body runs, so Bind
// must use errors_, not the emptied parameter.
Core::Core(CorePorts& p, ErrorSink errors, CoreFace face)
    : ports_(p), face_(face), settings_(p.settingsFolder), device_(*p.hid, *p.clock),
      adapters_(options_, *p.adapters, *p.clock, settings_), countdown_(options_, *p.rebooter),
      notices_(device_, p.otherFeeder, settings_),
      ownBeat_(p.beat == nullptr ? std::make_unique<QtBeat>() : nullptr),
      beat_(p.beat != nullptr ? *p.beat : *ownBeat_), errors_(std::move(errors)) {
    // No window to wait for: the countdown can run from the first tick.
    countdownReady_ = face_.countdownWithoutWindow;
    // Set before anything follows the beat, because a rider works out from this period whether it
    // can ride. At 500 ms a 1000 ms timer ticks on every second beat; a 750 ms timer is no whole
    // number of periods and keeps a wake of its own.
    beat_.setInterval(500);
    // One wake per half second: the scheduler rides the beat, which runs from here to the end.
    // Followed before the countdown's tick is bound, so the heartbeat goes out first in each
    // wake.
    device_.Timer1().Follow(&beat_);
    Bind();
    // The ports' riders follow after Bind, so in each wake their ticks come after the heartbeat's
    // and the countdown's.
    for (BeatTimer* rider : ports_.beatRiders) {
        rider->Follow(&beat_);
    }
    device_.Timer1().start();
    beat_.start();
}

Core::~Core() {
    // Handed back to timers of their own before the beat stops: a rider left on a stopped beat
    // would get no more ticks, and a beat owned by the core goes with it.
    for (BeatTimer* rider : ports_.beatRiders) {
        rider->Follow(nullptr);
    }
    device_.Timer1().stop();
    beat_.stop();
}

void Core::Bind() {
    // Wraps a handler so that it runs under the face's error sink. The wrapper takes whatever
    // arguments the signal carries and drops them, so one form fits every signal bound with it.
    auto guard = [this](auto handler) {
        return [this, handler](auto&&...) { RunGuarded(errors_, handler); };
    };
    connect(&device_.Timer1(), &BeatTimer::timeout, this, guard([this] { Timer1Timer(); }));
    connect(&beat_, &::Beat::timeout, this, guard([this] { countdown_.Timer1Timer(); }));
    device_.ListenToController(errors_);
    connect(ports_.devNodes, &DeviceNodeWatcher::DevNodesChanged, this,
            guard([this] { DeviceNodesChanged(); }));
    connect(ports_.sessionEnd, &SessionEnd::Ending, this, guard([this] { SessionEnding(); }));
    // Called inside the report's own handling, not through a signal: a refused write ends that
    // handling and is reported by its guard.
    device_.SetReplyEffects([this](const Protocol::Reply& reply) { ApplyReply(reply); });
    // This ending goes straight to Terminate: the core sends no exit or shutdown notice on it.
    connect(&countdown_, &Countdown::Ended, this, [this] { Terminate(); });
    // Only the heartbeat's flag is raised; the stored choice and HG.ini stay as they were. While
    // raised, the flag also holds back the shutdown notice in CloseNotice and SessionEnding.
    // Without a ready watchdog nothing changes.
    connect(&countdown_, &Countdown::KeepOnDue, this, [this] {
        if (device_.DeviceReady()) {
            qCInfo(lcAdapters) << "countdown: asking the watchdog to keep the computer on";
            keepComputerOn_ = true;
        }
    });
    connect(&countdown_, &Countdown::CountingChanged, this, &Core::CountdownCounting);
    connect(&notices_, &NoticeEvents::WatchdogLost, this, &Core::WatchdogLost);
    connect(&notices_, &NoticeEvents::WatchdogFound, this, &Core::WatchdogFound);
    connect(&notices_, &NoticeEvents::ResetListed, this, &Core::ResetListed);
    connect(&notices_, &NoticeEvents::ServiceFeedsChanged, this, &Core::ServiceFeedsChanged);
    connect(&adapters_, &AdapterWatch::LossDetected, this, [this] {
        // Logged only while the countdown isn't shown yet, so a loss found again during a running
        // countdown doesn't announce a second start.
        if (!countdown_.Shown()) {
            qCInfo(lcAdapters).noquote()
                << QStringLiteral(
                       "adapter loss: countdown starts, %1 display adapters of the saved "
                       "%2, length %3 minutes")
                       .arg(adapters_.AdapterCount())
                       .arg(adapters_.Baseline().count)
                       .arg(AdapterCountdown{options_.countdownChoice}.Minutes());
        }
        // Without a window the core does both halves itself: it marks the countdown shown and has
        // it take its length. A window does the same through the probe of SetCountdownWindow and a
        // call of CountdownShown.
        if (face_.countdownWithoutWindow) {
            countdown_.SetShown(true);
            countdown_.TakeLengthOnShow();
        }
        emit CountdownDue();
    });
    BindView();
}

// The parts' signals, told on by the core: the faces connect to it alone.
void Core::BindView() {
    connect(&device_, &DeviceSession::DevicesCleared, this, &Core::DevicesCleared);
    connect(&device_, &DeviceSession::DeviceListed, this, &Core::DeviceListed);
    connect(&device_, &DeviceSession::DeviceSelected, this, &Core::DeviceSelected);
    connect(&device_, &DeviceSession::WatchdogCount, this, &Core::WatchdogCount);
    connect(&device_, &DeviceSession::OpenRefused, this, &Core::OpenRefused);
    // The session holds the reply before it tells of it.
    connect(&device_, &DeviceSession::SettingsReceived, this,
            [this](bool, int, const QString& firmwareCaption) {
                emit SettingsReplied(*DeviceSettingsNow(), firmwareCaption);
            });
    connect(&device_, &DeviceSession::StatisticsCleared, this, &Core::StatisticsCleared);
    connect(&device_, &DeviceSession::ResetListCleared, this, &Core::ResetListCleared);
    connect(&device_, &DeviceSession::StatisticsRecordReceived, this,
            &Core::StatisticsRecordReceived);
    connect(&device_, &DeviceSession::ReportReceived, this, &Core::ReportReceived);
    connect(&adapters_, &AdapterWatch::CensusTaken, this, &Core::CensusTaken);
    connect(&adapters_, &AdapterWatch::SaveBaselineOffered, this, &Core::SaveBaselineOffered);
    connect(&adapters_, &AdapterWatch::BaselineSaved, this, &Core::BaselineSaved);
    connect(&countdown_, &Countdown::Changed, this,
            [this] { emit CountdownChanged(CountdownNow()); });
    connect(&countdown_, &Countdown::TickedWithoutReboot, this,
            &Core::CountdownTickedWithoutReboot);
}

CountdownState Core::CountdownNow() const {
    CountdownState c;
    c.position = countdown_.Position();
    c.maximum = countdown_.Maximum();
    c.lengthSet = countdown_.LengthSet();
    c.shown = countdown_.Shown();
    // The time left is reckoned from a position of at least 0, while position itself is passed on
    // as it is: at -1 the face sees -1, but the time left is that of position 0.
    c.timeLeftSeconds = TimeLeftSeconds(std::max(c.position, 0), c.maximum);
    c.timeLeft = countdown_.TimeLeft();
    c.onWholeMinute = countdown_.OnWholeMinute();
    return c;
}

std::optional<DeviceSettings> Core::DeviceSettingsNow() const {
    const auto& reply = device_.LastSettings();
    // No reply yet is told as nothing, so a face can tell unknown settings from a sound that is
    // off.
    if (!reply) {
        return std::nullopt;
    }
    return DeviceSettings{reply->soundFlag, DeviceCountdown{reply->countdownIndex},
                          reply->firmwareVersion};
}

// A snapshot by value. The countdown and the device's settings come from the same helpers as the
// signals use, so a face that reads the view and one that listens see the same values.
CoreView Core::View() const {
    CoreView v;
    v.busScanned = device_.BusScanned();
    v.deviceNames = device_.DeviceNames();
    v.deviceNodes = device_.DeviceNodes();
    // With no device fed, fedNode keeps its initial value.
    if (const HidDevice* fed = device_.ActiveDevice()) {
        v.fedNode = fed->Node();
    }
    v.deviceReady = device_.DeviceReady();
    v.keepComputerOn = keepComputerOn_;
    v.heartbeatStopped = device_.HeartbeatStopped();
    v.lastHeartbeat = device_.Heartbeats().lastWritten;
    v.heartbeatFailures = device_.Heartbeats().failures;
    v.deviceSettings = DeviceSettingsNow();
    v.resets = device_.ResetRecords();
    v.adaptersCounted = adapters_.Counted();
    v.adapterCount = adapters_.AdapterCount();
    v.baseline = adapters_.Baseline();
    v.countdown = CountdownNow();
    v.settingsPath = settings_.Path();
    return v;
}

void Core::ApplyReply(const Protocol::Reply& reply) {
    switch (reply.kind) {
    case Protocol::ReplyKind::Settings:
        // Only the step from off to on is echoed. For flags 1, 1, 0, 1 the first is answered and
        // the others do nothing, since a 0 doesn't clear soundOn_; only SetSound(false) does.
        if (reply.settings.soundFlag == 1 && !soundOn_) {
            // The sound box ticks, and its handler runs on every change: one SoundOn echoes.
            soundOn_ = true;
            device_.SendSound(true);
            emit SoundTurnedOn();
        }
        break;
    case Protocol::ReplyKind::KeepOnReleased:
        ReleaseKeepOn();
        break;
    case Protocol::ReplyKind::CloseRequest:
        // The notice has to go out before Terminate, whose signal tells the loop to stop.
        CloseNotice();
        Terminate();
        emit ClosedByDevice();
        break;
    case Protocol::ReplyKind::StatisticsRecord:
        notices_.RecordListed(reply.record);
        break;
    // Nothing to do here: the faces hear of it from the session's own signal, passed on in
    // BindView.
    case Protocol::ReplyKind::StatisticsCleared:
        break;
    }
}

void Core::Start() {
    device_.RequestStatistics();
    const StoredSettings stored = settings_.Load();
    qCInfo(lcSession).noquote() << "HangGuard" << ProgramVersion() << "started; settings file"
                                << settings_.Path();
    // The census and the baseline are both in before SettingsRead, so a face can show them side by
    // side in its handler.
    adapters_.TakeAdapterCensus();
    const Options chosen = OptionsOf(stored);
    // Three options are taken ahead one by one, this one before SettingsRead is sent; the others
    // keep their initial values until the whole of chosen is assigned below.
    options_.countdownChoice = chosen.countdownChoice;
    adapters_.TakeBaseline(stored);
    if (face_.keepNewestListedReset) {
        notices_.Start(stored.Text(Setting::NewestListedReset));
    }
    options_.hideAtStart = chosen.hideAtStart;
    options_.startAtLogOn = chosen.startAtLogOn;
    emit SettingsRead();

    // The keep-on choice first: a refused write ends the start with the other options unset.
    if (face_.rewriteKeepOnAtStart && chosen.keepComputerOn) {
        SetKeepComputerOn(true);
    }
    options_ = chosen;
    // Sets the heartbeat's flag also for a face that doesn't rewrite the choice at the start,
    // where SetKeepComputerOn was not called.
    keepComputerOn_ = options_.keepComputerOn;
    emit OptionsApplied();

    adapters_.StartupCheck();
    if (face_.writeSettingsOffLoop && !writes_) {
        // The start's own writes were made here: a refusal there ends the start.
        writes_ = std::make_unique<SettingsWrites>(settings_.Path());
        // From here on a refused write no longer comes back as a throw from the setters but
        // through AfterSettingsWritten. The core owns the writer; settings_ is only lent the
        // pointer.
        settings_.WriteOffLoop(writes_.get());
    }
}

void Core::AfterSettingsWritten(std::function<void(const QString& error)> done) {
    if (writes_) {
        writes_->AfterAll(std::move(done));
        return;
    }
    // Without a writer off the loop, done runs inside this call, so a caller must be ready for it
    // before it returns. The text is empty because a refused write has thrown already.
    done(QString());
}

void Core::WatchDevices() {
    ports_.hid->Start();
}

void Core::SetHideAtStart(bool on) {
    options_.hideAtStart = on;
    settings_.Write(Setting::HideAtStart, on);
}

void Core::SetStartAtLogOn(bool on) {
    options_.startAtLogOn = on;
    // The log-on entry is asked for before the choice is written, so when the write is refused the
    // entry has been dealt with already.
    ports_.autorun->SetAutorun(ports_.executablePath.left(255), on);
    settings_.Write(Setting::StartAtLogOn, on);
}

void Core::SetKeepComputerOn(bool on) {
    options_.keepComputerOn = on;
    // The choice sets the heartbeat's flag; the countdown may raise the flag on its own.
    keepComputerOn_ = on;
    settings_.Write(Setting::KeepComputerOn, on);
}

void Core::SetWatchAdapters(bool on) {
    options_.watchAdapters = on;
    settings_.Write(Setting::WatchAdapters, on);
}

void Core::SetShutdownNotice(bool on) {
    options_.shutdownNotice = on;
    settings_.Write(Setting::ShutdownNotice, on);
}

void Core::SetRebootByProgram(bool on) {
    options_.rebootByProgram = on;
    settings_.Write(Setting::RebootByProgram, on);
}

void Core::SetUseHgInReboot(bool on) {
    options_.useHgInReboot = on;
    settings_.Write(Setting::UseHgInReboot, on);
}

void Core::SetDesktopNotices(bool on) {
    options_.desktopNotices = on;
    settings_.Write(Setting::DesktopNotices, on);
}

void Core::SetCountAdaptersAtBoot(bool on) {
    options_.countAdaptersAtBoot = on;
    settings_.Write(Setting::CountAdaptersAtBoot, on);
}

void Core::SetCountdownChoice(int index) {
    // An index into the choice of lengths, not minutes: AdapterCountdown turns it into minutes, as
    // the log line of a loss does.
    options_.countdownChoice = index;
    settings_.Write(Setting::CountdownChoice, index);
}

void Core::SetSound(bool on) {
    // Set before sending, so that a reply that reports the sound on isn't taken for a change and
    // echoed. After false, a reply with the flag at 1 counts as a change again.
    soundOn_ = on;
    device_.SendSound(on);
}

void Core::SetDeviceCountdown(DeviceCountdown countdown) {
    // This is the watchdog's own countdown; the length of the adapter-loss countdown is set by
    // SetCountdownChoice.
    device_.SendCountdown(countdown.index);
}

void Core::RequestSettings() {
    device_.RequestSettings();
}

void Core::AskSettingsNow() {
    device_.RequestSettings();
    device_.SendRequests();
}

void Core::RefreshStatistics() {
    device_.RefreshStatistics();
}

bool Core::ClearStatistics() {
    return device_.ClearStatistics();
}

void Core::SaveStatistics(const QString& fileName, const QStringList& lines) {
    WriteStatisticsFile(fileName, lines);
}

void Core::SelectDevice(int row) {
    device_.Select(row);
}

void Core::RecountAdapters() {
    adapters_.TakeAdapterCensus();
}

void Core::SaveBaseline() {
    adapters_.SaveBaseline();
}

void Core::StopHeartbeat() {
    device_.StopHeartbeat();
}

void Core::SetCountdownWindow(std::function<bool()> shown) {
    // Read before the move, which leaves shown in an unspecified state. An empty function makes
    // the countdown not ready again, and PendingLossStep is told so on the next tick.
    countdownReady_ = static_cast<bool>(shown);
    countdown_.SetShownProbe(std::move(shown));
}

void Core::CountdownShown() {
    countdown_.TakeLengthOnShow();
}

void Core::SetCountdownHold(std::function<bool()> held) {
    countdown_.SetHoldProbe(std::move(held));
}

void Core::Timer1Timer() {
    BeatTimer& timer = device_.Timer1();
    // Kept from before the scheduler runs, since the scheduler may change the interval and the
    // test below looks for just that.
    const int interval = timer.interval();
    adapters_.PendingLossStep(countdownReady_);
    device_.Scheduler(keepComputerOn_);
    // Say the quick tick fell 200 ms after a beat and the interval is now 500 ms: left alone, the
    // beat would bring the next tick after 300 ms. Restarted here, it brings it after 500.
    if (timer.interval() != interval && timer.OnBeat()) {
        // Back from the quick tick after a find: the next heartbeat a full period after this
        // one, and the beat with it, so the two stay one wake.
        beat_.start();
    }
}

void Core::DeviceNodesChanged() {
    adapters_.DeviceNodesChanged();
    countdown_.DeviceNodesChanged();
}

void Core::ReleaseKeepOn() {
    if (options_.keepComputerOn) {
        // The signal goes first, so a refused write, which throws, can't keep it from the faces;
        // in their handlers CurrentOptions still shows the choice on. When the choice is off
        // nothing happens, and a flag raised by the countdown alone stays raised.
        emit KeepComputerOnReleased();
        SetKeepComputerOn(false);
    }
}

void Core::ExitByUser() {
    if (device_.DeviceReady()) {
        device_.SendExitNotice();
        qCInfo(lcSession) << "exit notice sent to the watchdog";
    }
    qCInfo(lcSession) << "ending: closed by the user";
    Terminate();
}

void Core::Stop(bool exitNotice) {
    // A second stop neither sends nor logs again.
    if (terminateRequested_) {
        return;
    }
    // Withholding outranks the caller's wish: after WithholdNotices even Stop(true) ends without
    // the notice, and the watchdog goes on counting.
    if (noticesWithheld_) {
        qCWarning(lcSession) << "no exit notice: a health check's action is under way";
    } else if (exitNotice && device_.DeviceReady()) {
        device_.SendExitNotice();
        qCInfo(lcSession) << "exit notice sent to the watchdog";
    }
    Terminate();
}

void Core::CloseNotice() {
    // Only sends; ending the program is left to the caller. The test is on the heartbeat's flag,
    // not the stored choice, so a countdown that raised it stops the notice too.
    if (!noticesWithheld_ && !keepComputerOn_ && options_.shutdownNotice && device_.DeviceReady()) {
        device_.SendShutdownNotice();
        qCInfo(lcSession) << "shutdown notice sent to the watchdog";
    }
}

void Core::SessionEnding() {
    qCInfo(lcSession) << "ending: the session ends";
    if (noticesWithheld_) {
        qCWarning(lcSession) << "no shutdown notice: a health check's action is under way";
    } else if (options_.useHgInReboot && options_.shutdownNotice && !keepComputerOn_ &&
               device_.DeviceReady()) {
        device_.SendShutdownNotice();
        qCInfo(lcSession) << "shutdown notice sent to the watchdog";
    }
    // Let go only after the notice is sent, as the system may go on ending from here. It stands
    // outside the conditions, so the system isn't held up when no notice is due.
    ports_.sessionEnd->Release();
    Terminate();
}

void Core::Terminate() {
    if (terminateRequested_) {
        return;
    }
    // Set before the signal, so a handler of Terminating that calls back into Terminate or Stop
    // returns at once and the signal goes out only once.
    terminateRequested_ = true;
    // No tick runs after the terminate request.
    device_.Timer1().stop();
    // The ports' riders on this beat fall silent here as well, until the destructor gives them
    // timers of their own.
    beat_.stop();
    emit Terminating();
}
