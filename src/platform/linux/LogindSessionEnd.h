#pragma once

#include "core/SessionEnd.h"

#include <QString>

class QSocketNotifier;

// The ways the session or the machine ends, each raising Ending (at most once in all):
// - logind's PrepareForShutdown(true), or a shutdown already under way when it starts
//   listening; a "delay" inhibitor lock on shutdown, taken on the first turn of the event loop
//   (the system bus is not touched before), holds the shutdown back until Release() (or
//   logind's own time limit), so the notice to the device goes out first;
// - SIGTERM (what the session or systemd sends last);
// - the session manager's commit-data request, which the application forwards to
//   CommitDataRequested() (QGuiApplication::commitDataRequest).
// Only one instance may exist at a time: it owns the process's SIGTERM disposition.
class LogindSessionEnd : public SessionEnd {
    Q_OBJECT
public:
    // An empty address means the system bus; tests give the address of a private bus.
    explicit LogindSessionEnd(QString busAddress = QString(), QObject* parent = nullptr);
    ~LogindSessionEnd() override;

    void Release() override;

    // True while the inhibitor lock is held.
    bool HoldsInhibitor() const { return inhibitorFd_ >= 0; }

public slots:
    void CommitDataRequested();

signals:
    // The inhibitor request got its answer (held or not); for tests and logs.
    void InhibitorSettled();

private slots:
    void PrepareForShutdown(bool starting);

private:
    void ConnectToLogind();
    void TakeInhibitor();
    void CheckShutdownUnderWay();
    void OnSignalPipe();
    void RaiseEnding();

    QString busAddress_;
    QString connectionName_;
    bool onBus_ = false;
    int inhibitorFd_ = -1;
    bool released_ = false;
    bool ended_ = false;
    int signalPipe_[2] = {-1, -1};
    QSocketNotifier* signalNotifier_ = nullptr;
};
