#pragma once

#include <QObject>

// The session or the machine is ending (logind PrepareForShutdown, the session manager's
// commit-data request, SIGTERM): Ending is raised at most once.
class SessionEnd : public QObject {
    Q_OBJECT
public:
    // Called once the notice is written: lets the system go on (drops the delay inhibitor).
    virtual void Release() = 0;
signals:
    void Ending();
};
