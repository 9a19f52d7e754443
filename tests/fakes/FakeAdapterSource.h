#pragma once

#include "core/adapters/AdapterSource.h"

#include <map>

// Classes and their present devices as a test sets them; a class id without an entry in
// `present` has no present-device set to give (as when SetupAPI answers an invalid handle).
class FakeAdapterSource : public AdapterSource {
public:
    std::vector<DeviceClass> classes;
    std::map<QByteArray, std::vector<PresentDevice>> present;
    std::vector<QByteArray> asked;

    std::vector<DeviceClass> Classes() override { return classes; }
    std::optional<std::vector<PresentDevice>> PresentDevices(const QByteArray& classId) override {
        asked.push_back(classId);
        auto it = present.find(classId);
        if (it == present.end()) {
            return std::nullopt;
        }
        return it->second;
    }
};
