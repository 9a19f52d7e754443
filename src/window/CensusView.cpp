/*
 * Turns each class of the census into a top-level item with its devices below; the tree owns the
 * items made here.
 */
#include "window/CensusView.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

void FillDeviceTree(QTreeWidget& tree, const CensusTree& census) {
    for (const CensusTree::ClassNode& node : census.classes) {
        auto* classItem = new QTreeWidgetItem(&tree, QStringList{node.text});
        for (const QString& device : node.devices) {
            new QTreeWidgetItem(classItem, QStringList{device});
        }
    }
    tree.expandAll();
}
