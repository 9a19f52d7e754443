/*
 * Passes the inner controller's signals on and hides devices the rule rejects.
 */
#include "core/ports/FilteredHid.h"

FilteredHid::FilteredHid(HidController& inner, Rule rule) : inner_(inner), rule_(std::move(rule)) {
    connect(&inner_, &HidController::DeviceChange, this, [this] { RaiseDeviceChange(); });
    connect(&inner_, &HidController::DeviceData, this, &HidController::DeviceData);
}

void FilteredHid::Enumerate(const EnumerateFn& fn) {
    // A hidden device answers true, since false would end the enumeration.
    inner_.Enumerate(
        [&](HidDevice& device, int index) { return rule_(device) ? fn(device, index) : true; });
}
