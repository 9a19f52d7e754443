#include "platform/linux/UdevAdapterSource.h"

#include "adapters/Census.h"

#include <libudev.h>

#include <algorithm>
#include <memory>

namespace {

struct UdevUnref {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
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

} // namespace

std::vector<AdapterSource::DeviceClass> UdevAdapterSource::Classes() {
    return {{kDisplayClassDescription, QByteArray(kDisplayClassId)}};
}

std::optional<std::vector<AdapterSource::PresentDevice>>
UdevAdapterSource::PresentDevices(const QByteArray& classId) {
    if (classId != kDisplayClassId) {
        return std::nullopt;
    }
    std::unique_ptr<udev, UdevUnref> context(udev_new());
    if (!context) {
        return std::nullopt;
    }
    std::unique_ptr<udev_enumerate, UdevUnref> enumerate(udev_enumerate_new(context.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "pci") < 0 ||
        udev_enumerate_add_match_sysattr(enumerate.get(), "class", "0x03*") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0) {
        return std::nullopt;
    }

    std::vector<QByteArray> paths;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
        paths.emplace_back(udev_list_entry_get_name(entry));
    }
    std::sort(paths.begin(), paths.end());

    std::vector<PresentDevice> devices;
    devices.reserve(paths.size());
    for (const QByteArray& path : paths) {
        std::unique_ptr<udev_device, UdevUnref> device(
            udev_device_new_from_syspath(context.get(), path.constData()));
        // A device that went away between the scan and now is no longer present.
        if (device) {
            devices.push_back(Describe(device.get()));
        }
    }
    return devices;
}
