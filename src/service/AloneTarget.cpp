/*
 * Serves console commands from a ConsoleCore held in this process. Calls go straight down to
 * core_, and its signals come back up as those of ConsoleTarget, which is what the commands wait
 * on. side_ carries the flags and phrases by which the shared command code adapts to this target.
 * Settings are written within the call, so there is no pending write to wait for.
 */
#include "service/AloneTarget.h"

#include "core/ports/Clock.h"
#include "core/Log.h"
#include "service/ConsoleOptions.h"

AloneTarget::AloneTarget(HidController& hid, AdapterSource& adapters, Clock& clock,
                         const QString& folder, const QString& onlyDevice)
    : clock_(clock), core_(hid, adapters, clock, folder, [](const QString& message) {
          qCCritical(lcSession).noquote() << "error:" << message;
      }) {
    side_.settingsFolder = folder;
    side_.onlyDevice = onlyDevice;
    // Makes status recount the adapters and ask the watchdog afresh, rather than tell what is
    // already held.
    side_.statusAsks = true;
    // The first settings reply after a change decides the result, even when it holds another value
    // than the one wanted.
    side_.firstReplyCounts = true;
    side_.optionTaken = QStringLiteral("the service takes it at its next start");
    side_.noHold = QStringLiteral("the service doesn't run: a hold is kept by the running service");
    side_.noChecks = QStringLiteral("the service doesn't run: it reads its checks when it starts");
    connect(&core_, &ConsoleCore::Rescanned, this, [this] {
        // Set before the signal, so that a slot run by Scanned already finds WatchdogsScanned()
        // true.
        scanned_ = true;
        emit Scanned();
    });
    connect(&core_, &ConsoleCore::ReplyReceived, this, &ConsoleTarget::ReplyReceived);
    connect(&core_, &ConsoleCore::RecordReceived, this, &ConsoleTarget::RecordReceived);
    connect(&core_, &ConsoleCore::StatisticsCleared, this, &ConsoleTarget::StatisticsCleared);
}

ConsoleView AloneTarget::View() const {
    ConsoleView v;
    v.settingsPath = core_.SettingsPath();
    v.options = core_.CurrentOptions();
    v.adapters = core_.AdapterCount();
    v.baseline = core_.Baseline();
    v.watchdogs = core_.DeviceNames();
    v.nodes = core_.DeviceNodes();
    v.node = core_.ActiveNode();
    v.reply = core_.LastReply();
    v.resets = core_.ResetRecords();
    return v;
}

void AloneTarget::ReadSettings() {
    core_.LoadSettings();
}

void AloneTarget::SetOption(const ConsoleOption& option, int stored) {
    if (option.kind == ConsoleOption::Kind::OnOff) {
        core_.WriteOption(option.setting, stored != 0);
    } else {
        core_.WriteOption(option.setting, stored);
    }
}

void AloneTarget::AfterWrites(std::function<void(const QString& error)> done) {
    // Written where asked: a refusal has been thrown already.
    done(QString());
}

void AloneTarget::RecountAdapters() {
    core_.RecountAdapters();
}

void AloneTarget::SaveBaseline() {
    core_.SaveBaseline();
}

void AloneTarget::ScanWatchdogs() {
    core_.WatchDevices();
}

void AloneTarget::AskSettings(bool withList) {
    // The skip has to precede the request. The countdown and sound commands pass false, since they
    // wait for the settings reply alone.
    if (!withList) {
        core_.SkipStatistics();
    }
    core_.AskSettings();
}

void AloneTarget::SetSound(bool on) {
    core_.SetSound(on);
}

void AloneTarget::SetDeviceCountdown(DeviceCountdown countdown) {
    core_.SetDeviceCountdown(countdown);
}

void AloneTarget::ClearStatistics() {
    core_.ClearStatistics();
}

QDateTime AloneTarget::Now() const {
    return clock_.Now();
}
