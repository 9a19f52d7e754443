#pragma once

#include "device/WatchdogLog.h"

class TMainForm;
class HidDevice;

// Finds the watchdogs among the HID devices, holds them in the device-choice list and sets the
// device state whenever the set of HID devices changes.
class DeviceDiscovery {
public:
    explicit DeviceDiscovery(TMainForm& form);

    // The rescan: hand every held device back, enumerate, take every watchdog, select the first.
    void HidCtlDeviceChange();
    // One enumerated device; always true so that the enumeration goes on.
    bool HidCtlEnumerate(HidDevice& HidDev, int Idx);
    // After a selection: logs which watchdog is fed, when that changed.
    void NoteFed();

private:
    // The consequences of the number of listed watchdogs so far.
    void ApplyCount(int count);

    TMainForm& form_;
    WatchdogLog log_;
};
