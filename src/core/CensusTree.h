#pragma once

#include <QString>
#include <vector>

// What one census puts into the adapter tree: class nodes at the root, device nodes below.
struct CensusTree {
    struct ClassNode {
        QString text;
        std::vector<QString> devices;
    };
    std::vector<ClassNode> classes;

    // The number of device nodes (every node but the class nodes).
    int AdapterCount() const;
};
