#pragma once

#include "platform/linux/logind/LogindEnd.h"

#include <QString>

// The two ways a system service is ended, told apart:
// - the machine shuts down or reboots: logind's PrepareForShutdown(true), or a shutdown already
//   under way when it starts listening, raises Ending; the "delay" inhibitor is asked for at
//   construction;
// - a plain stop (SIGTERM, or SIGINT at a console) raises StopRequested.
// At most one of the two is raised, once. Only one instance may exist at a time: it owns the
// process's SIGTERM and SIGINT dispositions.
class ServiceEnd : public LogindEnd {
    Q_OBJECT
public:
    // An empty address means the system bus; tests give the address of a private bus.
    explicit ServiceEnd(QString busAddress = QString(), QObject* parent = nullptr);

signals:
    void StopRequested();

private:
    void Raise(Cause cause) override;
};
