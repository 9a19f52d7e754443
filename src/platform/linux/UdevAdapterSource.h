#pragma once

#include "adapters/AdapterSource.h"

// The display class: the present PCI devices of base class 0x03 (from the PCI bus in sysfs,
// named through libudev), in the order of their sysfs paths.
// Linux has no localised class names, so the class is always described as the display class.
class UdevAdapterSource : public AdapterSource {
public:
    static constexpr const char* kDisplayClassId = "display";

    std::vector<DeviceClass> Classes() override;
    std::optional<std::vector<PresentDevice>> PresentDevices(const QByteArray& classId) override;
};
