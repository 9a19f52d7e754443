#include "service/ServiceTarget.h"

#include "core/Clock.h"
#include "core/Core.h"
#include "core/device/HidController.h"
#include "service/ConsoleOptions.h"

ServiceTarget::ServiceTarget(Core& core, Clock& clock, qint64 pid) : core_(core), clock_(clock) {
    side_.serviceSince = clock.Now();
    side_.servicePid = pid;
    side_.optionTaken = QStringLiteral("the service holds it now");
    side_.noHold = QStringLiteral("this service keeps no hold");
    side_.noChecks = QStringLiteral("this service reads no checks");
    connect(&core_.Device(), &DeviceSession::SettingsReceived, this, [this] {
        if (const auto reply = LastReply()) {
            emit ReplyReceived(*reply);
        }
    });
    connect(&core_.Device(), &DeviceSession::StatisticsRecordReceived, this,
            &ConsoleTarget::RecordReceived);
    connect(&core_.Device(), &DeviceSession::StatisticsCleared, this,
            &ConsoleTarget::StatisticsCleared);
}

QString ServiceTarget::SettingsPath() const {
    return core_.SettingsPath();
}

Options ServiceTarget::CurrentOptions() const {
    return core_.CurrentOptions();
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

int ServiceTarget::AdapterCount() const {
    return core_.AdapterCount();
}

int ServiceTarget::SavedAdapterCount() const {
    return core_.SavedAdapterCount();
}

QString ServiceTarget::SavedAdapterDate() const {
    return core_.SavedAdapterDate();
}

std::optional<QString> ServiceTarget::CountdownLeft() const {
    const auto& countdown = core_.AdapterLossCountdown();
    return countdown.Shown() ? std::optional<QString>(countdown.TimeLeft()) : std::nullopt;
}

QStringList ServiceTarget::Watchdogs() const {
    return core_.Device().DeviceNames();
}

QStringList ServiceTarget::WatchdogNodes() const {
    return core_.Device().DeviceNodes();
}

QString ServiceTarget::Watchdog() const {
    const auto* device = core_.Device().ActiveDevice();
    return core_.DeviceReady() && device != nullptr ? device->Node() : QString();
}

std::optional<WatchdogReply> ServiceTarget::LastReply() const {
    const auto& settings = core_.Device().LastSettings();
    if (!settings) {
        return std::nullopt;
    }
    return WatchdogReply{
        settings->soundFlag == 1, {settings->countdownIndex}, settings->firmwareVersion};
}

std::vector<ResetRecord> ServiceTarget::Resets() const {
    return core_.Device().ResetRecords();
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
