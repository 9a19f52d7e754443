#pragma once

#include "core/ports/AdapterSource.h"
#include "platform/linux/udev/UdevClient.h"

#include <QTimer>
#include <chrono>

// True for a uevent action that means a device node appeared or went ("add", "remove").
// Property events ("change", "move", "online", ...) and driver events ("bind", "unbind") of a
// device that stays are not: machines send them all the time, and each notice restarts the
// adapter countdown.
bool IsDeviceNodeChange(const char* action);

// True for a device of the hardware tree: one on a bus, as a USB stick or a GPU. Kernel-made
// devices (under /sys/devices/virtual: a container's veth pair, a snap's loop device) and
// kernel objects that are no device (a module loaded, a backing-device record, a driver) are
// not: a rig that starts containers or loads modules would otherwise restart the countdown
// for ever.
bool IsHardwareDevice(const char* subsystem, const char* syspath);

// Watches every uevent that udev sends (any subsystem) and raises DevNodesChanged once per
// burst of device-node changes of hardware devices: one plug makes a handful of uevents within a
// few milliseconds (the device, its interfaces, their class devices), and each notice costs a full
// census. The notice comes once no such uevent has arrived for `quiet`, and at the latest `longest`
// after the burst began, so a device that keeps flapping still gets notices.
class UdevDeviceNodeWatcher : public DeviceNodeWatcher {
    Q_OBJECT
public:
    explicit UdevDeviceNodeWatcher(std::chrono::milliseconds quiet = std::chrono::milliseconds(100),
                                   std::chrono::milliseconds longest = std::chrono::seconds(1),
                                   QObject* parent = nullptr);
    ~UdevDeviceNodeWatcher() override;

    // False when udev gave no monitor (no notices will come).
    bool IsWatching() const { return udev_.IsWatching(); }

private:
    void OnDrained();
    void Notify();

    QTimer quiet_;
    QTimer longest_;
    UdevClient udev_;
    // A device-node change was among the uevents of the current drain.
    bool burst_ = false;
};
