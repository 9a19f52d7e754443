#include "platform/linux/UdevAdapterSource.h"

#include "core/adapters/Census.h"
#include "base/UniqueFd.h"

#include <libudev.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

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

AdapterSource::PresentDevice DescribeDevice(udev_device* device) {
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

UdevAdapterSource::UdevAdapterSource() = default;

UdevAdapterSource::~UdevAdapterSource() = default;

std::vector<AdapterSource::DeviceClass> UdevAdapterSource::Classes() {
    return {{kDisplayClassDescription, QByteArray(kDisplayClassId)}};
}

// Reads the function's class attribute straight from the bus folder (libudev's enumerator would
// make a full device object for every PCI function first); only display adapters become
// device objects. False when the function can't be read (it went away meanwhile).
bool UdevAdapterSource::Learn(int busFd, const QByteArray& name, Slot& slot) {
    const QByteArray attribute = name + "/class";
    const UniqueFd fd(::openat(busFd, attribute.constData(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return false;
    }
    char text[32];
    const ssize_t length = ::read(fd.get(), text, sizeof text - 1);
    if (length <= 0) {
        return false;
    }
    bool ok = false;
    const uint pciClass = QByteArray(text, length).trimmed().toUInt(&ok, 0);
    slot.display = ok && (pciClass >> 16) == 0x03;
    if (slot.display) {
        Describe(name, slot);
        return !slot.syspath.isEmpty();
    }
    return true;
}

void UdevAdapterSource::Describe(const QByteArray& name, Slot& slot) {
    slot.syspath.clear();
    const UdevDevicePtr device =
        udev_.DeviceBySyspath(("/sys/bus/pci/devices/" + name).constData());
    if (device) {
        slot.syspath = udev_device_get_syspath(device.get());
        slot.device = DescribeDevice(device.get());
    }
}

std::optional<std::vector<AdapterSource::PresentDevice>>
UdevAdapterSource::PresentDevices(const QByteArray& classId) {
    if (classId != kDisplayClassId || udev_.Context() == nullptr) {
        return std::nullopt;
    }
    UniqueFd busFolder(::open("/sys/bus/pci/devices", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!busFolder.valid()) {
        // No PCI bus at all: nothing present. Anything else: the set can't be had.
        if (errno != ENOENT) {
            return std::nullopt;
        }
        slots_.clear();
        return std::vector<PresentDevice>{};
    }
    const int busFd = busFolder.get();
    const DirStream bus = OpenDirStream(std::move(busFolder));
    if (!bus) {
        return std::nullopt;
    }
    std::map<QByteArray, Slot> seen;
    while (const dirent* entry = ::readdir(bus.get())) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const QByteArray name(entry->d_name);
        Slot slot;
        const auto known = slots_.find(name);
        if (known != slots_.end() && known->second.entry == entry->d_ino) {
            slot = std::move(known->second);
            // udev names a new device a moment after the kernel adds it: ask again until then.
            if (slot.display && slot.device.friendlyName.isEmpty()) {
                Describe(name, slot);
                if (slot.syspath.isEmpty()) {
                    continue; // went away meanwhile
                }
            }
        } else {
            slot.entry = entry->d_ino;
            if (!Learn(busFd, name, slot)) {
                continue;
            }
        }
        seen.emplace(name, std::move(slot));
    }
    slots_ = std::move(seen);

    std::vector<const Slot*> found;
    for (const auto& [name, slot] : slots_) {
        if (slot.display) {
            found.push_back(&slot);
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Slot* a, const Slot* b) { return a->syspath < b->syspath; });
    std::vector<PresentDevice> devices;
    devices.reserve(found.size());
    for (const Slot* f : found) {
        devices.push_back(f->device);
    }
    return devices;
}
