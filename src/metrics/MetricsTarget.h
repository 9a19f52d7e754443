#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

// Where the metrics file lives. The service writes it as root into a folder that other users
// may reach (the exporter's), so a write may never be redirected by what it finds there; the
// real one is LinuxMetricsTarget.
class MetricsTarget {
public:
    virtual ~MetricsTarget() = default;

    virtual QString Path() const = 0;
    // Gives the file this content as a whole (mode 0644). The reason when it was not written;
    // whatever stood at the path is then as it was.
    virtual Outcome Replace(const QByteArray& content) = 0;
    // Removes temporary files that a write killed before its rename left beside the file;
    // gives how many.
    virtual int RemoveLeftovers() = 0;
};
