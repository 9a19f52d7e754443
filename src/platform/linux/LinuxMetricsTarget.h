#pragma once

#include "metrics/MetricsTarget.h"
#include "base/UniqueFd.h"

#include <optional>
#include <sys/types.h>

// The metrics file on the file system, written so that nothing at its path can redirect it:
// the folder is opened once per write without following a link, and the content replaces the
// file within it (ReplaceInFolder). A folder that others may write (sticky or
// not: another user's file planted there could not be replaced without CAP_FOWNER, and would
// stay after the service ends), or that belongs to anyone but root, the exporter's user or this
// process's user, is refused; so is anything but a regular file at the file's name (a link, a
// folder, a fifo, a device node), which is left as it is.
class LinuxMetricsTarget : public MetricsTarget {
public:
    // The user Debian's prometheus-node-exporter runs as.
    static constexpr const char* kExporterUser = "prometheus";

    explicit LinuxMetricsTarget(const QString& path,
                                const QString& exporterUser = QString::fromLatin1(kExporterUser));

    QString Path() const override { return path_; }
    Outcome Replace(const QByteArray& content) override;
    int RemoveLeftovers() override;

private:
    // The folder, opened without following a link and checked, or why it can't be written.
    Result<UniqueFd> OpenFolder() const;

    QString path_;
    QString folder_;
    QString name_;
    std::optional<uid_t> exporterUid_;
    QString exporterUser_;
};
