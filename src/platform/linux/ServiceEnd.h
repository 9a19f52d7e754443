#pragma once

#include "core/SessionEnd.h"

#include <QString>

class QSocketNotifier;

// The two ways a system service is ended, told apart:
// - the machine shuts down or reboots: logind's PrepareForShutdown(true) raises Ending; a
//   "delay" inhibitor taken at construction holds the shutdown back until Release(), so the
//   shutdown notice reaches the watchdog first;
// - a plain stop (SIGTERM, or SIGINT at a console) raises StopRequested.
// At most one of the two is raised, once. Only one instance may exist at a time: it owns the
// process's SIGTERM and SIGINT dispositions.
class ServiceEnd : public SessionEnd {
    Q_OBJECT
public:
    // An empty address means the system bus; tests give the address of a private bus.
    explicit ServiceEnd(QString busAddress = QString(), QObject* parent = nullptr);
    ~ServiceEnd() override;

    void Release() override;
    bool HoldsInhibitor() const { return inhibitorFd_ >= 0; }

signals:
    void StopRequested();
    // The inhibitor request got its answer (held or not).
    void InhibitorSettled();

private slots:
    void PrepareForShutdown(bool starting);

private:
    void TakeInhibitor();
    void OnSignalPipe();
    // False once either end was raised.
    bool First();

    QString busAddress_;
    QString connectionName_;
    bool onBus_ = false;
    int inhibitorFd_ = -1;
    bool released_ = false;
    bool ended_ = false;
    int signalPipe_[2] = {-1, -1};
    QSocketNotifier* signalNotifier_ = nullptr;
};
