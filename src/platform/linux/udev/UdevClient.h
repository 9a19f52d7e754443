#pragma once

#include "platform/linux/udev/UdevHandle.h"

#include <QByteArray>
#include <QObject>

#include <initializer_list>
#include <vector>

class QSocketNotifier;

// The one owner of libudev state here: a udev context and, when asked for, a monitor on the
// "udev" source (the kernel source sees devices before udev has named them) with its
// QSocketNotifier. Each wake drains the whole monitor: a queue left to fill stalls the
// socket, and umockdev aborts the process with more than a few events pending.
// Everything runs on the thread that owns the object.
class UdevClient : public QObject {
    Q_OBJECT
public:
    // A context only: enumeration and lookups; events come once Watch is called.
    explicit UdevClient(QObject* parent = nullptr);
    ~UdevClient() override;
    UdevClient(const UdevClient&) = delete;
    UdevClient& operator=(const UdevClient&) = delete;

    // Null when udev gave no context.
    udev* Context() const { return udev_.get(); }
    // Starts a monitor of the uevents of the given subsystems; none: of every uevent.
    // False when udev gave no monitor (then no events come).
    bool Watch(std::initializer_list<const char*> subsystems = {});
    bool IsWatching() const { return notifier_ != nullptr; }

    // The devices of a subsystem that udev knows now, in udev's order.
    std::vector<UdevDevicePtr> DevicesBySubsystem(const char* subsystem) const;
    UdevDevicePtr DeviceBySyspath(const char* syspath) const;

signals:
    // One per uevent received; empty values for what the event does not carry.
    void Uevent(const QByteArray& action, const QByteArray& subsystem, const QByteArray& syspath);
    // After every uevent waiting at a wake has been raised, so a burst can be handled once.
    void Drained();

private:
    void Drain();

    UdevPtr<udev> udev_;
    UdevPtr<udev_monitor> monitor_;
    QSocketNotifier* notifier_ = nullptr;
};
