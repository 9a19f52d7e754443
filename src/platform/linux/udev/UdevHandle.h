#pragma once

#include <memory>

struct udev;
struct udev_device;
struct udev_enumerate;
struct udev_monitor;

// Drops one reference with the unref that fits the libudev object.
struct UdevUnref {
    void operator()(udev* object) const;
    void operator()(udev_device* object) const;
    void operator()(udev_enumerate* object) const;
    void operator()(udev_monitor* object) const;
};

// The owner of one reference to a libudev object: UdevPtr<udev>, UdevPtr<udev_device>, ...
template <typename T> using UdevPtr = std::unique_ptr<T, UdevUnref>;
using UdevDevicePtr = UdevPtr<udev_device>;
