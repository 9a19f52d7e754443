#pragma once

// The real backends of every port the service's core needs, none of them a window's.

#include "core/ports/CorePorts.h"
#include "core/ports/FilteredHid.h"
#include "platform/linux/hid/HidrawController.h"
#include "platform/linux/net/LinuxIcmpEchoClient.h"
#include "platform/linux/logind/LogindRebooter.h"
#include "platform/linux/logind/ServiceEnd.h"
#include "platform/linux/time/SystemClock.h"
#include "platform/linux/time/TimerfdBeat.h"
#include "platform/linux/udev/UdevAdapterSource.h"
#include "platform/linux/udev/UdevDeviceNodeWatcher.h"
#include "service/NoAutorun.h"

// Only the watchdog named by --device, when one is.
inline FilteredHid::Rule DeviceRule(const QString& device) {
    return [device](HidDevice& d) { return device.isEmpty() || d.Node() == device; };
}

// What the one-shot commands use: the watchdogs, the adapters, the clock.
struct CommandPorts {
    SystemClock clock;
    HidrawController hid;
    FilteredHid filtered;
    UdevAdapterSource adapters;

    explicit CommandPorts(const QString& device) : filtered(hid, DeviceRule(device)) {}
};

struct ServicePorts {
    SystemClock clock;
    TimerfdBeat beat;
    HidrawController hid;
    FilteredHid filtered;
    NoAutorun autorun;
    UdevAdapterSource adapters;
    UdevDeviceNodeWatcher devNodes;
    LogindRebooter rebooter;
    LinuxIcmpEchoClientFactory echo;
    ServiceEnd end;
    CorePorts ports;

    // settingsFolder has no separator at its end; an empty bus address means the system bus.
    ServicePorts(const QString& executablePath, const QString& settingsFolder,
                 const QString& device, const QString& busAddress = {})
        : filtered(hid, DeviceRule(device)), rebooter(busAddress), end(busAddress),
          ports(CorePorts{.clock = &clock,
                          .hid = &filtered,
                          .autorun = &autorun,
                          .adapters = &adapters,
                          .devNodes = &devNodes,
                          .rebooter = &rebooter,
                          .echo = &echo,
                          .sessionEnd = &end,
                          .executablePath = executablePath,
                          .settingsFolder = settingsFolder,
                          .beat = &beat}) {}
};
