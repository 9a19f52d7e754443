/*
 * Walks udev's hidraw devices and pairs each node with the product string hidapi would show for
 * it. For each device the scan climbs to the hid parent, parses its uevent text and lets the bus
 * number choose between the USB product attribute and HID_NAME. No state is kept between calls;
 * the strings are copied out before the udev objects are released.
 */
#include "platform/linux/hid/HidrawScan.h"

#include "platform/linux/udev/UdevHandle.h"

#include <libudev.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Kernel bus numbers (linux/input.h) that hidapi's hidraw backend lists.
constexpr unsigned kBusUsb = 0x03;
constexpr unsigned kBusBluetooth = 0x05;
constexpr unsigned kBusI2c = 0x18;
constexpr unsigned kBusSpi = 0x1C;

struct HidUevent {
    bool complete = false; // HID_ID, HID_NAME and HID_UNIQ all there
    unsigned bus = 0;
    std::string name;
};

// The hid device's uevent file as hidapi reads it: the last of each key wins.
HidUevent ParseHidUevent(const char* text) {
    HidUevent info;
    if (text == nullptr) {
        return info;
    }
    bool haveId = false;
    bool haveName = false;
    bool haveUniq = false;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline is still parsed: end is npos, so line takes all the
        // remaining text and rest turns empty, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        const std::string value(line.substr(eq + 1));
        if (key == "HID_ID") {
            unsigned bus = 0;
            unsigned short vendor = 0;
            unsigned short product = 0;
            // All three hex fields must parse: "0003:00001234:00005678" gives bus 3, while
            // "0003:00001234" yields 2 and leaves haveId as it was.
            if (std::sscanf(value.c_str(), "%x:%hx:%hx", &bus, &vendor, &product) == 3) {
                info.bus = bus;
                haveId = true;
            }
        } else if (key == "HID_NAME") {
            info.name = value;
            haveName = true;
        } else if (key == "HID_UNIQ") {
            // Only the key's presence counts: a bare "HID_UNIQ=" is enough.
            haveUniq = true;
        }
    }
    info.complete = haveId && haveName && haveUniq;
    return info;
}

// hidapi turns sysfs strings into wide ones with the process's locale, and a string that does
// not convert into an empty one.
QString FromLocaleMultibyte(const char* text) {
    if (text == nullptr) {
        return QString();
    }
    // Measures only: the count leaves out the terminator, and -1 marks a byte sequence that is
    // invalid in the locale.
    const size_t length = std::mbstowcs(nullptr, text, 0);
    if (length == static_cast<size_t>(-1)) {
        return QString();
    }
    std::wstring wide(length, L'\0');
    // The extra one lets the terminator land on the string's own closing null.
    std::mbstowcs(wide.data(), text, length + 1);
    return QString::fromStdWString(wide);
}

} // namespace

QString HidrawProductString(udev_device* hidraw) {
    // In libudev the parent belongs to the child device, so it is not released here.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
    if (hid == nullptr) {
        return QString();
    }
    const HidUevent info = ParseHidUevent(udev_device_get_sysattr_value(hid, "uevent"));
    if (!info.complete) {
        return QString();
    }
    switch (info.bus) {
    case kBusUsb:
        if (udev_device* usb =
                udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device")) {
            // A USB parent without the attribute gives an empty string, not HID_NAME.
            return FromLocaleMultibyte(udev_device_get_sysattr_value(usb, "product"));
        }
        return FromLocaleMultibyte(info.name.c_str());
    case kBusBluetooth:
    case kBusI2c:
    case kBusSpi:
        return FromLocaleMultibyte(info.name.c_str());
    default:
        return QString();
    }
}

std::vector<HidrawNode> ScanHidraw(udev* context) {
    std::vector<HidrawNode> nodes;
    if (context == nullptr) {
        return nodes;
    }
    const UdevPtr<udev_enumerate> e(udev_enumerate_new(context));
    if (e == nullptr) {
        return nodes;
    }
    udev_enumerate_add_match_subsystem(e.get(), "hidraw");
    udev_enumerate_scan_devices(e.get());
    udev_list_entry* item = nullptr;
    udev_list_entry_foreach(item, udev_enumerate_get_list_entry(e.get())) {
        const UdevDevicePtr dev(
            udev_device_new_from_syspath(context, udev_list_entry_get_name(item)));
        // A node can vanish between the listing and this lookup; it is left out then.
        if (dev == nullptr) {
            continue;
        }
        if (const char* node = udev_device_get_devnode(dev.get())) {
            nodes.push_back(
                {udev_device_get_syspath(dev.get()), node, HidrawProductString(dev.get())});
        }
    }
    return nodes;
}
