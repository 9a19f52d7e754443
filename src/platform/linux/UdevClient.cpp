/*
 * Wraps a libudev context for looking up devices and for listening to events. Watch() opens a
 * monitor and ties its descriptor to a socket notifier; the event loop then runs Drain(), which
 * raises Uevent for each waiting event and Drained once at the end of the batch. The lookups need
 * only the context, so they work without Watch(). When the context couldn't be made, Watch()
 * returns false and the lookups come back empty.
 */
#include "platform/linux/UdevClient.h"

#include <QPointer>
#include <QSocketNotifier>

#include <libudev.h>

#include <fcntl.h>

namespace {

QByteArray Text(const char* value) {
    return value != nullptr ? QByteArray(value) : QByteArray();
}

} // namespace

// The deleter of UdevDevicePtr: gives back the one reference that the pointer holds.
void UdevDeviceUnref::operator()(udev_device* device) const {
    udev_device_unref(device);
}

UdevClient::UdevClient(QObject* parent) : QObject(parent), udev_(udev_new()) {}

UdevClient::~UdevClient() {
    // The notifier goes before the monitor, since the monitor owns the descriptor it listens on
    // and closes it with the last unref.
    delete notifier_;
    if (monitor_ != nullptr) {
        udev_monitor_unref(monitor_);
    }
    if (udev_ != nullptr) {
        udev_unref(udev_);
    }
}

// Can be called again: the former notifier and monitor are taken down first, so a new list of
// subsystems replaces the old one. On failure monitor_ and notifier_ are both null.
bool UdevClient::Watch(std::initializer_list<const char*> subsystems) {
    delete notifier_;
    notifier_ = nullptr;
    if (monitor_ != nullptr) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
    if (udev_ == nullptr) {
        return false;
    }
    // "udev" delivers events after the udev daemon has processed them, so its properties are
    // already set; "kernel" would deliver them earlier.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ == nullptr) {
        return false;
    }
    // Filters are added before receiving is enabled, which puts them in force. An empty list adds
    // none, and events of all subsystems come through.
    for (const char* subsystem : subsystems) {
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, subsystem, nullptr);
    }
    const int fd = udev_monitor_enable_receiving(monitor_) < 0 ? -1 : udev_monitor_get_fd(monitor_);
    if (fd < 0) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
        return false;
    }
    // The drain reads until nothing waits: it must never block.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &UdevClient::Drain);
    return true;
}

void UdevClient::Drain() {
    // A receiver may destroy this client from its slot: stop raising then.
    const QPointer<UdevClient> alive(this);
    bool any = false;
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        // Copies, because the strings belong to the device and end with the unref below, which
        // comes before the signal so that an early return leaks nothing.
        const QByteArray action = Text(udev_device_get_action(device));
        const QByteArray subsystem = Text(udev_device_get_subsystem(device));
        const QByteArray syspath = Text(udev_device_get_syspath(device));
        udev_device_unref(device);
        any = true;
        emit Uevent(action, subsystem, syspath);
        if (!alive) {
            return;
        }
    }
    if (any) {
        emit Drained();
    }
}

std::vector<UdevDevicePtr> UdevClient::DevicesBySubsystem(const char* subsystem) const {
    std::vector<UdevDevicePtr> devices;
    if (udev_ == nullptr) {
        return devices;
    }
    udev_enumerate* e = udev_enumerate_new(udev_);
    if (e == nullptr) {
        return devices;
    }
    udev_enumerate_add_match_subsystem(e, subsystem);
    udev_enumerate_scan_devices(e);
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(e)) {
        // A device that went away between the scan and this lookup gives null and is left out.
        if (UdevDevicePtr device = DeviceBySyspath(udev_list_entry_get_name(item))) {
            devices.push_back(std::move(device));
        }
    }
    udev_enumerate_unref(e);
    return devices;
}

UdevDevicePtr UdevClient::DeviceBySyspath(const char* syspath) const {
    if (udev_ == nullptr || syspath == nullptr) {
        return nullptr;
    }
    return UdevDevicePtr(udev_device_new_from_syspath(udev_, syspath));
}
