/*
 * Emits DeviceChange, ignoring calls made while an emission is still running; the flag is reset
 * even when a slot throws.
 */
#include "device/HidController.h"

void HidController::RaiseDeviceChange() {
    if (inChange_) {
        return;
    }
    inChange_ = true;
    try {
        emit DeviceChange();
    } catch (...) {
        inChange_ = false;
        throw;
    }
    inChange_ = false;
}
