/*
 * Wraps libudev's monitor and device lookups for Qt's event loop. Watch sets up a filtered monitor
 * and a notifier on its socket; when the socket turns readable, Drain takes the waiting uevents
 * one by one, emits Uevent for each, then Drained once. Enumeration and lookup need only the
 * context, so they work without Watch.
 */
#include "platform/linux/udev/UdevClient.h"

#include <QPointer>
#include <QSocketNotifier>

#include <libudev.h>

#include <fcntl.h>
#include <optional>

namespace {

// libudev returns null for an absent value. The copy matters too, as the string belongs to the
// device and goes with it.
QByteArray Text(const char* value) {
    return value != nullptr ? QByteArray(value) : QByteArray();
}

struct Event {
    QByteArray action;
    QByteArray subsystem;
    QByteArray syspath;
};

// The next uevent waiting, its device let go before anyone hears of it.
std::optional<Event> Receive(udev_monitor* monitor) {
    const UdevDevicePtr device(udev_monitor_receive_device(monitor));
    if (device == nullptr) {
        return std::nullopt;
    }
    return Event{Text(udev_device_get_action(device.get())),
                 Text(udev_device_get_subsystem(device.get())),
                 Text(udev_device_get_syspath(device.get()))};
}

} // namespace

UdevClient::UdevClient(QObject* parent) : QObject(parent), udev_(udev_new()) {}

UdevClient::~UdevClient() {
    delete notifier_; // before the monitor whose socket it watches
}

bool UdevClient::Watch(std::initializer_list<const char*> subsystems) {
    // A repeated call drops the earlier watch first, so a failure below leaves IsWatching false.
    // The notifier goes before the monitor that owns its socket.
    delete notifier_;
    notifier_ = nullptr;
    monitor_.reset();
    if (udev_ == nullptr) {
        return false;
    }
    UdevPtr<udev_monitor> monitor(udev_monitor_new_from_netlink(udev_.get(), "udev"));
    if (monitor == nullptr) {
        return false;
    }
    // Filters are added before receiving is enabled, so events of other subsystems don't queue up
    // first. An empty list adds none and lets all through.
    for (const char* subsystem : subsystems) {
        udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), subsystem, nullptr);
    }
    const int fd =
        udev_monitor_enable_receiving(monitor.get()) < 0 ? -1 : udev_monitor_get_fd(monitor.get());
    if (fd < 0) {
        return false;
    }
    // Kept only once it receives; on the earlier returns the local handle releases it.
    monitor_ = std::move(monitor);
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
    while (const std::optional<Event> event = Receive(monitor_.get())) {
        any = true;
        emit Uevent(event->action, event->subsystem, event->syspath);
        if (!alive) {
            return;
        }
    }
    // A wake can find nothing to read, and then there is no burst to close.
    if (any) {
        emit Drained();
    }
}

std::vector<UdevDevicePtr> UdevClient::DevicesBySubsystem(const char* subsystem) const {
    std::vector<UdevDevicePtr> devices;
    if (udev_ == nullptr) {
        return devices;
    }
    const UdevPtr<udev_enumerate> e(udev_enumerate_new(udev_.get()));
    if (e == nullptr) {
        return devices;
    }
    udev_enumerate_add_match_subsystem(e.get(), subsystem);
    udev_enumerate_scan_devices(e.get());
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(e.get())) {
        // A device can vanish between the scan and this lookup, which then gives null; it is left
        // out, so the result holds no null entries.
        if (UdevDevicePtr device = DeviceBySyspath(udev_list_entry_get_name(item))) {
            devices.push_back(std::move(device));
        }
    }
    return devices;
}

UdevDevicePtr UdevClient::DeviceBySyspath(const char* syspath) const {
    if (udev_ == nullptr || syspath == nullptr) {
        return nullptr;
    }
    return UdevDevicePtr(udev_device_new_from_syspath(udev_.get(), syspath));
}
