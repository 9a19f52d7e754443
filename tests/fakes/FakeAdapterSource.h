#pragma once

#include "core/ports/AdapterSource.h"
#include "core/adapters/Census.h"

#include <map>

// Classes and their present devices as a test sets them; a class id without an entry in
// `present` has no present-device set to give (as when SetupAPI answers an invalid handle).
class FakeAdapterSource : public AdapterSource {
public:
    std::vector<DeviceClass> classes;
    std::map<QByteArray, std::vector<PresentDevice>> present;
    std::vector<QByteArray> asked;

    // The display class alone, with n present adapters named "GPU 0", "GPU 1"...
    void SetDisplayAdapters(int n) {
        classes = {{kDisplayClassDescription, "display"}};
        std::vector<PresentDevice> gpus;
        for (int i = 0; i < n; ++i) {
            gpus.push_back({QStringLiteral("GPU %1").arg(i), {}});
        }
        present["display"] = gpus;
    }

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
