#include "platform/linux/UdevDeviceNodeWatcher.h"

#include <QSocketNotifier>
#include <cstring>
#include <libudev.h>

bool IsDeviceNodeChange(const char* action) {
    return action != nullptr &&
           (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0);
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

    udev_ = udev_new();
    if (!udev_) {
        return;
    }
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ || udev_monitor_enable_receiving(monitor_) < 0) {
        return;
    }
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd < 0) {
        return;
    }
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UdevDeviceNodeWatcher::Drain);
}

UdevDeviceNodeWatcher::~UdevDeviceNodeWatcher() {
    delete notifier_;
    if (monitor_) {
        udev_monitor_unref(monitor_);
    }
    if (udev_) {
        udev_unref(udev_);
    }
}

void UdevDeviceNodeWatcher::Drain() {
    // Every queued uevent is read, so the socket never fills up; which device changed does
    // not matter, as a notice always leads to a full census.
    bool any = false;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        any = IsDeviceNodeChange(udev_device_get_action(device)) || any;
        udev_device_unref(device);
    }
    if (!any) {
        return;
    }
    quiet_.start();
    if (!longest_.isActive()) {
        longest_.start();
    }
}

void UdevDeviceNodeWatcher::Notify() {
    quiet_.stop();
    longest_.stop();
    emit DevNodesChanged();
}
