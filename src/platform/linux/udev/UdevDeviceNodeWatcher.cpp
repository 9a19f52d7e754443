/*
 * Turns the stream of uevents from udev_ into single DevNodesChanged notices. Each uevent passes
 * two filters, one on its action and one on its place in sysfs, and a match is remembered in
 * burst_ until the client reports Drained. OnDrained then starts the timers, and whichever ends
 * first leads to Notify.
 */
#include "platform/linux/udev/UdevDeviceNodeWatcher.h"

#include <array>
#include <cstring>
#include <string_view>

bool IsDeviceNodeChange(const char* action) {
    return action != nullptr &&
           (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0);
}

bool IsHardwareDevice(const char* subsystem, const char* syspath) {
    // Kernel objects that announce themselves through uevents without being devices.
    static constexpr std::array<std::string_view, 3> kNotDevices{"module", "bdi", "drivers"};
    // A null pointer becomes an empty view, as a string_view can't be built from null. An empty
    // path fails the prefix test below.
    const std::string_view sub = subsystem != nullptr ? subsystem : "";
    for (const std::string_view s : kNotDevices) {
        if (sub == s) {
            return false;
        }
    }
    const std::string_view path = syspath != nullptr ? syspath : "";
    if (!path.starts_with("/sys/devices/")) {
        // /sys/module/..., /sys/bus/.../drivers/...: no device at all.
        return false;
    }
    return !path.starts_with("/sys/devices/virtual/");
}

UdevDeviceNodeWatcher::UdevDeviceNodeWatcher(std::chrono::milliseconds quiet,
                                             std::chrono::milliseconds longest, QObject* parent) {
    setParent(parent);
    quiet_.setSingleShot(true);
    quiet_.setInterval(quiet);
    longest_.setSingleShot(true);
    longest_.setInterval(longest);
    connect(&quiet_, &QTimer::timeout, this, &UdevDeviceNodeWatcher::Notify);
    connect(&longest_, &QTimer::timeout, this, &UdevDeviceNodeWatcher::Notify);

    // Every subsystem: any hardware device that comes or goes counts.
    connect(
        &udev_, &UdevClient::Uevent, this,
        [this](const QByteArray& action, const QByteArray& subsystem, const QByteArray& syspath) {
            // The old value is or-ed in, so a later uevent that doesn't match can't wipe out an
            // earlier match of the same drain.
            burst_ = (IsDeviceNodeChange(action.constData()) &&
                      IsHardwareDevice(subsystem.constData(), syspath.constData())) ||
                     burst_;
        });
    connect(&udev_, &UdevClient::Drained, this, &UdevDeviceNodeWatcher::OnDrained);
    udev_.Watch();
}

UdevDeviceNodeWatcher::~UdevDeviceNodeWatcher() = default;

void UdevDeviceNodeWatcher::OnDrained() {
    // Which device changed does not matter, as a notice always leads to a full census.
    if (!burst_) {
        return;
    }
    burst_ = false;
    // start() restarts a running timer, but longest_ is left alone while it runs. With 100 ms and
    // 1 s, changes every 50 ms keep pushing quiet_ back, and longest_ gives the notice 1 s after
    // the first.
    quiet_.start();
    if (!longest_.isActive()) {
        longest_.start();
    }
}

void UdevDeviceNodeWatcher::Notify() {
    // Both stop, or the other timer would raise a second notice for the same burst.
    quiet_.stop();
    longest_.stop();
    emit DevNodesChanged();
}
