/*
 * Overload resolution on the pointer type picks the matching libudev unref, so one deleter type
 * serves all four objects.
 */
#include "platform/linux/udev/UdevHandle.h"

#include <libudev.h>

void UdevUnref::operator()(udev* object) const {
    udev_unref(object);
}

void UdevUnref::operator()(udev_device* object) const {
    udev_device_unref(object);
}

void UdevUnref::operator()(udev_enumerate* object) const {
    udev_enumerate_unref(object);
}

void UdevUnref::operator()(udev_monitor* object) const {
    udev_monitor_unref(object);
}
