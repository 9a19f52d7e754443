#pragma once

#include "core/CensusTree.h"

class QTreeWidget;

// Puts a census into the adapter tree (which the caller has emptied) and expands every node.
void FillDeviceTree(QTreeWidget& tree, const CensusTree& census);
