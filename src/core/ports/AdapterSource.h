#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

// The system's device classes and their present devices (what SetupAPI gives on Windows).
class AdapterSource {
public:
    struct DeviceClass {
        QString description;
        QByteArray id;
    };
    struct PresentDevice {
        QString friendlyName;
        QString description;
    };
    virtual ~AdapterSource() = default;
    virtual std::vector<DeviceClass> Classes() = 0;
    // The present devices of a class in the system's order; nullopt when the set can't be had.
    virtual std::optional<std::vector<PresentDevice>> PresentDevices(const QByteArray& classId) = 0;
};

// Raises DevNodesChanged once per burst of device-node changes (any device in the PC).
class DeviceNodeWatcher : public QObject {
    Q_OBJECT
signals:
    void DevNodesChanged();
};
