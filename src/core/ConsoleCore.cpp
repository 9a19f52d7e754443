#include "core/ConsoleCore.h"

#include "core/ports/HidController.h"

ConsoleCore::ConsoleCore(HidController& hid, AdapterSource& adapters, Clock& clock,
                         const QString& folder, ErrorSink errors)
    : hid_(hid), folder_(folder), settings_(folder_), device_(hid, clock),
      adapters_(options_, adapters, clock, settings_) {
    device_.ListenToController(std::move(errors));
    // After the session's own handler: the list is there when it is told.
    connect(&hid_, &HidController::DeviceChange, this, &ConsoleCore::Rescanned);
    connect(&device_, &DeviceSession::SettingsReceived, this, [this] {
        if (const auto reply = LastReply()) {
            emit ReplyReceived(*reply);
        }
    });
    connect(&device_, &DeviceSession::StatisticsRecordReceived, this, &ConsoleCore::RecordReceived);
    connect(&device_, &DeviceSession::StatisticsCleared, this, &ConsoleCore::StatisticsCleared);
}

ConsoleCore::~ConsoleCore() = default;

void ConsoleCore::LoadSettings() {
    const StoredSettings stored = settings_.Load();
    options_ = OptionsOf(stored);
    adapters_.TakeBaseline(stored);
}

void ConsoleCore::WriteOption(Setting setting, bool value) {
    settings_.Write(setting, value);
}

void ConsoleCore::WriteOption(Setting setting, int value) {
    settings_.Write(setting, value);
}

void ConsoleCore::RecountAdapters() {
    adapters_.TakeAdapterCensus();
}

void ConsoleCore::SaveBaseline() {
    adapters_.SaveBaseline();
}

void ConsoleCore::WatchDevices() {
    hid_.Start();
}

void ConsoleCore::AskSettings() {
    device_.RequestSettings();
    device_.SendRequests();
}

void ConsoleCore::SkipStatistics() {
    device_.SkipStatistics();
}

void ConsoleCore::SetSound(bool on) {
    device_.SendSound(on);
}

void ConsoleCore::SetDeviceCountdown(DeviceCountdown countdown) {
    device_.SendCountdown(countdown.index);
}

bool ConsoleCore::ClearStatistics() {
    return device_.ClearStatistics();
}

bool ConsoleCore::DeviceReady() const {
    return device_.DeviceReady();
}

QStringList ConsoleCore::DeviceNames() const {
    return device_.DeviceNames();
}

QStringList ConsoleCore::DeviceNodes() const {
    return device_.DeviceNodes();
}

QString ConsoleCore::ActiveNode() const {
    return DeviceReady() && device_.ActiveDevice() != nullptr ? device_.ActiveDevice()->Node()
                                                              : QString();
}

std::optional<DeviceSettings> ConsoleCore::LastReply() const {
    const auto& settings = device_.LastSettings();
    if (!settings) {
        return std::nullopt;
    }
    return DeviceSettings{
        settings->soundFlag, {settings->countdownIndex}, settings->firmwareVersion};
}

const std::vector<ResetRecord>& ConsoleCore::ResetRecords() const {
    return device_.ResetRecords();
}

int ConsoleCore::AdapterCount() const {
    return adapters_.AdapterCount();
}

const AdapterBaseline& ConsoleCore::Baseline() const {
    return adapters_.Baseline();
}

QString ConsoleCore::SettingsPath() const {
    return settings_.Path();
}
