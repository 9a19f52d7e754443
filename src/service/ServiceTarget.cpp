/*
 * Carries the console's commands out on the running service's core and turns the core's state into
 * the view the console prints. Commands are passed straight on, while the core's replies come back
 * as this object's own signals, so callers need not know the core. The core and the clock are held
 * by reference and must outlive this object.
 */
#include "service/ServiceTarget.h"

#include "core/ports/Clock.h"
#include "core/Core.h"
#include "service/ConsoleOptions.h"

ServiceTarget::ServiceTarget(Core& core, Clock& clock, QString settingsFolder, qint64 pid)
    : core_(core), clock_(clock) {
    side_.settingsFolder = std::move(settingsFolder);
    // Read once, so the reported start is the moment this object was built.
    side_.serviceSince = clock.Now();
    side_.servicePid = pid;
    side_.optionTaken = QStringLiteral("the service holds it now");
    side_.noHold = QStringLiteral("this service keeps no hold");
    side_.noChecks = QStringLiteral("this service reads no checks");
    // The signal also carries a firmware caption; the lambda drops it and passes on only the
    // settings.
    connect(&core_, &Core::SettingsReplied, this,
            [this](const DeviceSettings& settings) { emit ReplyReceived(settings); });
    connect(&core_, &Core::StatisticsRecordReceived, this, &ConsoleTarget::RecordReceived);
    connect(&core_, &Core::StatisticsCleared, this, &ConsoleTarget::StatisticsCleared);
}

ConsoleView ServiceTarget::View() const {
    const CoreView c = core_.View();
    ConsoleView v;
    v.settingsPath = c.settingsPath;
    v.options = core_.CurrentOptions();
    v.adapters = c.adapterCount;
    v.baseline = c.baseline;
    if (c.countdown.shown) {
        v.countdownLeft = c.countdown.timeLeft;
    }
    v.watchdogs = c.deviceNames;
    v.nodes = c.deviceNodes;
    // Until the device is ready node stays empty, which the status report tells as no watchdog
    // found, even when the lists have rows.
    if (c.deviceReady) {
        v.node = c.fedNode;
    }
    v.reply = c.deviceSettings;
    v.resets = c.resets;
    return v;
}

void ServiceTarget::SetOption(const ConsoleOption& option, int stored) {
    // The option holds pointers to Core's setters; a nonzero stored value means on, and a choice
    // goes through unchanged.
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
