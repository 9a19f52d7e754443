#pragma once

#include "core/checks/ResetMark.h"

// The mark as the boot id it was set in (one line), in a file under /var/lib/hangguard: /run
// is emptied when the service stops, and the id tells a restart from a new boot.
class ResetMarkFile final : public ResetMark {
public:
    static constexpr const char* kDefaultPath = "/var/lib/hangguard/reset";
    static constexpr const char* kBootIdPath = "/proc/sys/kernel/random/boot_id";

    explicit ResetMarkFile(QString path, QString bootIdPath = QString::fromLatin1(kBootIdPath))
        : path_(std::move(path)), bootIdPath_(std::move(bootIdPath)) {}
    bool ThisBoot() override;
    Outcome Set() override;

private:
    QByteArray BootId() const;

    QString path_;
    QString bootIdPath_;
};
