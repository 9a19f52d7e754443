#pragma once

#include "core/SessionEnd.h"
#include "platform/linux/LogindShutdownWatch.h"
#include "platform/linux/SignalPipe.h"

#include <QString>

// The two ways a system service is ended, told apart:
// - the machine shuts down or reboots: logind's PrepareForShutdown(true), or a shutdown already
//   under way when it starts listening, raises Ending; a "delay" inhibitor taken at
//   construction holds the shutdown back until Release(), so the shutdown notice reaches the
//   watchdog first;
// - a plain stop (SIGTERM, or SIGINT at a console) raises StopRequested.
// At most one of the two is raised, once. Only one instance may exist at a time: it owns the
// process's SIGTERM and SIGINT dispositions.
class ServiceEnd : public SessionEnd {
    Q_OBJECT
public:
    // An empty address means the system bus; tests give the address of a private bus.
    explicit ServiceEnd(QString busAddress = QString(), QObject* parent = nullptr);

    void Release() override;
    bool HoldsInhibitor() const { return logind_.HoldsInhibitor(); }

signals:
    void StopRequested();
    // The inhibitor request got its answer (held or not).
    void InhibitorSettled();

private:
    // False once either end was raised.
    bool First();

    LogindShutdownWatch logind_;
    SignalPipe stop_;
    bool ended_ = false;
};
