/*
 * Builds a tree of the display adapters from the device source and counts them. TakeAdapterCensus
 * picks the classes, ListClassDevices fills a node for each, and ReadDeviceName chooses the text
 * of a device. Nothing is held between calls, so each census is a fresh tree.
 */
#include "core/adapters/Census.h"

int CensusTree::AdapterCount() const {
    int count = 0;
    for (const ClassNode& node : classes) {
        count += static_cast<int>(node.devices.size());
    }
    return count;
}

CensusTree TakeAdapterCensus(AdapterSource& source) {
    CensusTree tree;
    for (const AdapterSource::DeviceClass& deviceClass : source.Classes()) {
        if (deviceClass.description != kDisplayClassDescription) {
            continue;
        }
        CensusTree::ClassNode node{deviceClass.description, {}};
        if (ListClassDevices(source, deviceClass.id, node)) {
            tree.classes.push_back(std::move(node));
        }
    }
    return tree;
}

bool ListClassDevices(AdapterSource& source, const QByteArray& classId,
                      CensusTree::ClassNode& node) {
    const std::optional<std::vector<AdapterSource::PresentDevice>> present =
        source.PresentDevices(classId);
    // Not the same as an empty set: the node stays and adds 0 to the count.
    if (!present) {
        return true;
    }
    for (const AdapterSource::PresentDevice& device : *present) {
        node.devices.push_back(ReadDeviceName(device));
    }
    return !present->empty();
}

namespace {
// A property too long for the name buffer counts as missing.
QString Fitting(const QString& property) {
    return property.size() > kMaxDeviceNameLength ? QString() : property;
}
} // namespace

QString ReadDeviceName(const AdapterSource::PresentDevice& device) {
    // A name of 256 characters still fits; one of 257 gives way to the description. A device with
    // neither is still counted, under an empty name.
    QString name = Fitting(device.friendlyName);
    if (name.isEmpty()) {
        name = Fitting(device.description);
    }
    return name;
}
