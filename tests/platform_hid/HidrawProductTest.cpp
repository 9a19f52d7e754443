// Product strings from udev must be the ones hidapi's own enumeration gives for the same
// devices: the watchdog is recognised by that string alone.
#include "support/UmockdevWatchdog.h"

#include "platform/linux/hid/HidrawController.h"

#include <hidapi/hidapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Each case becomes a mocked device tree holding one hidraw node, which is then listed twice: by
// HidrawController and by hid_enumerate. The two product strings must equal each other and also
// the text written in the case. Description builds the tree as umockdev text, and it has to be
// loaded before either listing runs, since both find the node there. A device that hidapi leaves
// out counts as one with an empty name.
struct ProductCase {
    const char* name;
    const char* hidId;      // HID_ID of the hid device
    bool usbParent;         // a usb_device above the interface
    const char* usbProduct; // its "product" attribute, or none
    bool withUniq;          // HID_UNIQ present
    const char* hidName;    // HID_NAME
    const char* expected;   // what both must give; "" also for a device hidapi skips
};

// googletest finds this overload by argument-dependent lookup and uses it when it prints a
// parameter; without it, a failure would show the struct as raw bytes.
void PrintTo(const ProductCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Description(const ProductCase& c) {
    std::string d;
    std::string top = "/devices/virtual/hg";
    if (c.usbParent) {
        top = "/devices/usb1/1-3";
        d += "P: " + top + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
        if (c.usbProduct != nullptr) {
            d += std::string("A: product=") + c.usbProduct + "\n";
        }
        // The blank line ends the usb record, so that the next "P:" opens a device of its own.
        d += "\n";
    }
    // The directory name stays at bus 0003 in every case, even for Bluetooth or I2C; the bus under
    // test comes from HID_ID alone.
    const std::string hid = top + "/1-3:1.0/0003:1209:4711.0001";
    d += "P: " + hid + "\nE: SUBSYSTEM=hid\nE: HID_ID=" + c.hidId + "\nE: HID_NAME=" + c.hidName +
         "\n";
    if (c.withUniq) {
        d += "E: HID_UNIQ=\n";
    }
    d += "H: report_descriptor=06A0FF0901A101150026FF00750895400901810295400901910"
         "2C0\n\n";
    // The link is relative to the hidraw0 directory: three steps up lead to 1-3:1.0 (or its
    // virtual counterpart), and the last part goes down again into the hid device.
    d += "P: " + hid +
         "/hidraw/hidraw0\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw0\nN: hidraw0\n"
         "L: device=../../../0003:1209:4711.0001\n";
    return d;
}

// What hidapi's enumeration says of the node; none when it does not list it.
std::optional<QString> HidapiProduct(const char* node) {
    // No value means "not listed", an empty QString means "listed without a name". The first match
    // is kept, as hidapi can list one path several times, once per usage.
    std::optional<QString> product;
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* i = all; i != nullptr; i = i->next) {
        if (i->path != nullptr && std::string(i->path) == node && !product) {
            product = i->product_string ? QString::fromWCharArray(i->product_string) : QString();
        }
    }
    hid_free_enumeration(all);
    return product;
}

class HidrawProduct : public ::testing::TestWithParam<ProductCase> {};

TEST_P(HidrawProduct, IsTheStringHidapisEnumerationGives) {
    const ProductCase& c = GetParam();
    UmockdevBed bed;
    GError* error = nullptr;
    ASSERT_TRUE(umockdev_testbed_add_from_string(bed.get(), Description(c).c_str(), &error))
        << (error ? error->message : "");

    HidrawController controller;
    std::vector<QString> products;
    controller.Enumerate([&](HidDevice& device, int) {
        products.push_back(device.ProductString());
        return true;
    });
    // Fatal, because products[0] is read below.
    ASSERT_EQ(products.size(), 1u) << "every hidraw node is listed, named or not";

    const std::optional<QString> hidapi = HidapiProduct("/dev/hidraw0");
    EXPECT_EQ(products[0], hidapi.value_or(QString())) << "hidapi lists it: " << hidapi.has_value();
    // Agreement alone would also pass if both were wrong in the same way, so the literal text is
    // checked too.
    EXPECT_EQ(products[0], QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Linux, HidrawProduct,
    ::testing::Values(
        ProductCase{"UsbDeviceProduct", "0003:00001209:00004711", true, "HID HANGGUARD", true,
                    "any", "HID HANGGUARD"},
        ProductCase{"UsbWithoutProductAttribute", "0003:00001209:00004711", true, nullptr, true,
                    "HID HANGGUARD", ""},
        ProductCase{"UsbWithoutUsbParent", "0003:00001209:00004711", false, nullptr, true,
                    "HID HANGGUARD", "HID HANGGUARD"},
        ProductCase{"Bluetooth", "0005:00001209:00004711", false, nullptr, true, "BT Remote",
                    "BT Remote"},
        ProductCase{"BluetoothUnderUsb", "0005:00001209:00004711", true, "USB name", true,
                    "BT name", "BT name"},
        ProductCase{"I2c", "0018:00001209:00004711", false, nullptr, true, "Touchpad", "Touchpad"},
        ProductCase{"Spi", "001C:00001209:00004711", false, nullptr, true, "Keyboard", "Keyboard"},
        ProductCase{"VirtualBusSkipped", "0006:00001209:00004711", false, nullptr, true, "Virtual",
                    ""},
        ProductCase{"WithoutUniqSkipped", "0003:00001209:00004711", true, "HID HANGGUARD", false,
                    "any", ""},
        ProductCase{"BadIdSkipped", "zz", true, "HID HANGGUARD", true, "any", ""},
        ProductCase{"Cyrillic", "0003:00001209:00004711", true, "Сторож", true, "any", "Сторож"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
