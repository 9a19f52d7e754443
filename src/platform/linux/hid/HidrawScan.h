#pragma once

#include <QString>

#include <string>
#include <vector>

struct udev;
struct udev_device;

// One hidraw node as a scan finds it.
struct HidrawNode {
    std::string syspath;
    std::string devnode;
    // As hidapi's enumeration gives it; empty where hidapi lists no string or no device.
    QString product;
};

// The hidraw nodes udev knows now, in udev's order. Reads sysfs only (no device is opened), so
// it may run on any thread with a context of its own.
std::vector<HidrawNode> ScanHidraw(udev* context);

// The product string hidapi's hidraw enumeration reports for a hidraw device: for USB the
// usb_device's "product" attribute (HID_NAME when there is no USB parent, as for uhid), for
// Bluetooth, I2C and SPI the hid parent's HID_NAME; empty for other buses and for a hid parent
// without HID_ID, HID_NAME and HID_UNIQ, which hidapi skips.
QString HidrawProductString(udev_device* hidraw);
