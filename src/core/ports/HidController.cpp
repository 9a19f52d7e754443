/*
 * The flag spans the emit because directly connected slots run inside it.
 */
#include "core/ports/HidController.h"

void HidController::RaiseDeviceChange() {
    if (inChange_) {
        return;
    }
    inChange_ = true;
    emit DeviceChange();
    inChange_ = false;
}
