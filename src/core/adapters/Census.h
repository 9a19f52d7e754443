#pragma once

#include "core/CensusTree.h"
#include "core/adapters/AdapterSource.h"

#include <QString>
#include <vector>

// The class description that marks the display-adapter class. Compared exactly.
inline const QString kDisplayClassDescription = QStringLiteral("Видеоадаптеры");

// The longest device name that is kept; a longer property counts as missing.
inline constexpr qsizetype kMaxDeviceNameLength = 256;

// One census over the source: a class node per class described exactly as the display class,
// with its present devices; a class without present devices leaves no node.
CensusTree TakeAdapterCensus(AdapterSource& source);

// Adds the present devices of the class under its node. False when the class has no present
// device and its node must go; a set that can't be had keeps the node without devices.
bool ListClassDevices(AdapterSource& source, const QByteArray& classId,
                      CensusTree::ClassNode& node);

// The device's friendly name, else its description, else empty.
QString ReadDeviceName(const AdapterSource::PresentDevice& device);
