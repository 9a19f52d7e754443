#pragma once

#include <QString>

// Logs a ping host going unreachable and coming back: changes only, never a line per check.
class ReachabilityLog {
public:
    void Checked(const QString& host, bool reached);

private:
    QString host_;
    bool unreachable_ = false;
};
