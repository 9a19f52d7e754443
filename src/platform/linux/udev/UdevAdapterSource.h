#pragma once

#include "core/ports/AdapterSource.h"
#include "platform/linux/udev/UdevClient.h"

#include <QByteArray>

#include <map>
#include <sys/types.h>

// The display class: the present PCI devices of base class 0x03 (from the PCI bus in sysfs,
// named through libudev), in the order of their sysfs paths.
// Linux has no localised class names, so the class is always described as the display class.
// What a census learns of a PCI function is kept while its sysfs entry stays the same, so a
// census after a uevent reads only the bus folder and what is new on it.
class UdevAdapterSource : public AdapterSource {
public:
    static constexpr const char* kDisplayClassId = "display";

    UdevAdapterSource();
    ~UdevAdapterSource() override;
    UdevAdapterSource(const UdevAdapterSource&) = delete;
    UdevAdapterSource& operator=(const UdevAdapterSource&) = delete;

    std::vector<DeviceClass> Classes() override;
    std::optional<std::vector<PresentDevice>> PresentDevices(const QByteArray& classId) override;

private:
    struct Slot {
        ino_t entry = 0; // the bus folder's entry: a function removed and added gets a new one
        bool display = false;
        QByteArray syspath;
        PresentDevice device;
    };

    bool Learn(int busFd, const QByteArray& name, Slot& slot);
    void Describe(const QByteArray& name, Slot& slot);

    UdevClient udev_; // a context only: the census asks, it does not listen
    std::map<QByteArray, Slot> slots_;
};
