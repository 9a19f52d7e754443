/*
 * Gives a console command the settings file, the adapter watch and the watchdog link, and hands
 * each call to one of them. Nothing here starts the session's timer, so a request leaves only when
 * a method sends it. LoadSettings fills the options and the baseline; WatchDevices starts the
 * enumeration that ends in Rescanned, and only then is there a device to ask.
 */
#include "core/ConsoleCore.h"

#include "core/device/HidController.h"

ConsoleCore::ConsoleCore(HidController& hid, AdapterSource& adapters, Clock& clock,
                         const QString& folder, ErrorSink errors)
    : hid_(hid), folder_(folder), settings_(folder_), device_(hid, clock),
      adapters_(options_, adapters, clock, settings_) {
    device_.ListenToController(std::move(errors));
    // After the session's own handler: the list is there when it is told.
    connect(&hid_, &HidController::DeviceChange, this, &ConsoleCore::Rescanned);
}

ConsoleCore::~ConsoleCore() = default;

// One read of the file serves options_, the adapter watch's baseline and the caller, so the three
// agree.
StoredSettings ConsoleCore::LoadSettings() {
    StoredSettings stored = settings_.Load();
    options_ = OptionsOf(stored);
    adapters_.TakeBaseline(stored);
    return stored;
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
    // RequestSettings only notes the request. With no tick here to carry it, SendRequests has to
    // follow.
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

int ConsoleCore::AdapterCount() const {
    return adapters_.AdapterCount();
}

int ConsoleCore::SavedAdapterCount() const {
    return adapters_.Baseline().count;
}

QString ConsoleCore::SavedAdapterDate() const {
    return BaselineDateText(adapters_.Baseline());
}

QString ConsoleCore::SettingsPath() const {
    return settings_.Path();
}
