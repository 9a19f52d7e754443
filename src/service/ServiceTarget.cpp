#include "service/ServiceTarget.h"

#include "core/Clock.h"
#include "core/Core.h"
#include "core/device/HidController.h"
#include "service/ConsoleOptions.h"

ServiceTarget::ServiceTarget(Core& core, Clock& clock, QString settingsFolder, qint64 pid)
    : core_(core), clock_(clock) {
    side_.settingsFolder = std::move(settingsFolder);
    side_.serviceSince = clock.Now();
    side_.servicePid = pid;
    side_.optionTaken = QStringLiteral("the service holds it now");
    side_.noHold = QStringLiteral("this service keeps no hold");
    side_.noChecks = QStringLiteral("this service reads no checks");
    connect(&core_.Device(), &DeviceSession::SettingsReceived, this, [this] {
        if (const auto reply = View().reply) {
            emit ReplyReceived(*reply);
        }
    });
    connect(&core_.Device(), &DeviceSession::StatisticsRecordReceived, this,
            &ConsoleTarget::RecordReceived);
    connect(&core_.Device(), &DeviceSession::StatisticsCleared, this,
            &ConsoleTarget::StatisticsCleared);
}

ConsoleView ServiceTarget::View() const {
    const DeviceSession& d = core_.Device();
    ConsoleView v;
    v.settingsPath = core_.SettingsPath();
    v.options = core_.CurrentOptions();
    v.adapters = core_.AdapterCount();
    v.baseline = core_.SavedAdapterCount();
    v.baselineDate = core_.SavedAdapterDate();
    if (const auto& countdown = core_.AdapterLossCountdown(); countdown.Shown()) {
        v.countdownLeft = countdown.TimeLeft();
    }
    v.watchdogs = d.DeviceNames();
    v.nodes = d.DeviceNodes();
    if (core_.DeviceReady() && d.ActiveDevice() != nullptr) {
        v.node = d.ActiveDevice()->Node();
    }
    if (const auto& settings = d.LastSettings()) {
        v.reply = WatchdogReply{
            settings->soundFlag == 1, {settings->countdownIndex}, settings->firmwareVersion};
    }
    v.resets = d.ResetRecords();
    return v;
}

void ServiceTarget::SetOption(const ConsoleOption& option, int stored) {
    if (option.kind == ConsoleOption::Kind::OnOff) {
        (core_.*option.holdOnOff)(stored != 0);
    } else {
        (core_.*option.holdChoice)(stored);
    }
}

void ServiceTarget::AfterWrites(std::function<void(const QString& error)> done) {
    core_.AfterSettingsWritten(std::move(done));
}

void ServiceTarget::RecountAdapters() {
    core_.RecountAdapters();
}

void ServiceTarget::SaveBaseline() {
    core_.SaveBaseline();
}

void ServiceTarget::AskSettings(bool) {
    // The service's list is asked at its own times; the settings go out now.
    core_.AskSettingsNow();
}

void ServiceTarget::SetSound(bool on) {
    core_.SetSound(on);
}

void ServiceTarget::SetDeviceCountdown(DeviceCountdown countdown) {
    core_.SetDeviceCountdown(countdown);
}

void ServiceTarget::ClearStatistics() {
    core_.ClearStatistics();
}

QDateTime ServiceTarget::Now() const {
    return clock_.Now();
}
