#include "platform/linux/UdevAdapterSource.h"

#include "adapters/Census.h"

#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <memory>

namespace {

struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

QString Property(udev_device* device, const char* key) {
    const char* value = udev_device_get_property_value(device, key);
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

// "0x10de\n" -> "10de"; empty when the attribute is missing or not a number.
QString PciId(udev_device* device, const char* attribute) {
    const char* value = udev_device_get_sysattr_value(device, attribute);
    if (!value) {
        return {};
    }
    bool ok = false;
    const uint id = QString::fromUtf8(value).trimmed().toUInt(&ok, 16);
    if (!ok || id > 0xffff) {
        return {};
    }
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

AdapterSource::PresentDevice Describe(udev_device* device) {
    AdapterSource::PresentDevice result;
    // Vendor and model as the hardware database names them, like lspci; the model alone
    // ("GA102 [GeForce RTX 3080]") would not say whose card it is.
    const QString vendor = Property(device, "ID_VENDOR_FROM_DATABASE");
    const QString model = Property(device, "ID_MODEL_FROM_DATABASE");
    if (!model.isEmpty()) {
        result.friendlyName = vendor.isEmpty() ? model : vendor + QLatin1Char(' ') + model;
    }
    const QString vendorId = PciId(device, "vendor");
    const QString deviceId = PciId(device, "device");
    if (!vendorId.isEmpty() && !deviceId.isEmpty()) {
        result.description = QStringLiteral("Видеоадаптер PCI %1:%2").arg(vendorId, deviceId);
    } else {
        result.description = QStringLiteral("Видеоадаптер PCI %1")
                                 .arg(QString::fromUtf8(udev_device_get_sysname(device)));
    }
    return result;
}

// The PCI slots whose class attribute has base class 0x03. libudev's enumerator would make a
// full device object (path canonicalisation, uevent file) for every PCI function before
// testing the attribute; reading the attribute straight from the bus folder costs one small
// read per function, and only display adapters become device objects.
std::optional<std::vector<QByteArray>> DisplaySlots() {
    std::vector<QByteArray> pciSlots;
    const int busFd = ::open("/sys/bus/pci/devices", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (busFd < 0) {
        // No PCI bus at all: nothing present. Anything else: the set can't be had.
        return errno == ENOENT ? std::optional(pciSlots) : std::nullopt;
    }
    DIR* bus = ::fdopendir(busFd);
    if (!bus) {
        ::close(busFd);
        return std::nullopt;
    }
    while (const dirent* entry = ::readdir(bus)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const QByteArray attribute = QByteArray(entry->d_name) + "/class";
        const int fd = ::openat(busFd, attribute.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        char text[32];
        const ssize_t length = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (length <= 0) {
            continue;
        }
        bool ok = false;
        const uint pciClass = QByteArray(text, length).trimmed().toUInt(&ok, 0);
        if (ok && (pciClass >> 16) == 0x03) {
            pciSlots.emplace_back(entry->d_name);
        }
    }
    ::closedir(bus);
    return pciSlots;
}

} // namespace

std::vector<AdapterSource::DeviceClass> UdevAdapterSource::Classes() {
    return {{kDisplayClassDescription, QByteArray(kDisplayClassId)}};
}

std::optional<std::vector<AdapterSource::PresentDevice>>
UdevAdapterSource::PresentDevices(const QByteArray& classId) {
    if (classId != kDisplayClassId) {
        return std::nullopt;
    }
    const std::optional<std::vector<QByteArray>> pciSlots = DisplaySlots();
    if (!pciSlots) {
        return std::nullopt;
    }
    std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context) {
        return std::nullopt;
    }

    struct Found {
        QByteArray syspath;
        PresentDevice device;
    };
    std::vector<Found> found;
    for (const QByteArray& slot : *pciSlots) {
        std::unique_ptr<udev_device, UdevUnref> device(udev_device_new_from_syspath(
            context.get(), ("/sys/bus/pci/devices/" + slot).constData()));
        // A device that went away between the scan and now is no longer present.
        if (device) {
            found.push_back({udev_device_get_syspath(device.get()), Describe(device.get())});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.syspath < b.syspath; });

    std::vector<PresentDevice> devices;
    devices.reserve(found.size());
    for (Found& f : found) {
        devices.push_back(std::move(f.device));
    }
    return devices;
}
