#pragma once

#include "core/adapters/Census.h"

class QTreeWidget;

// Puts a census into the adapter tree (which the caller has emptied) and expands every node.
void FillDeviceTree(QTreeWidget& tree, const CensusTree& census);
