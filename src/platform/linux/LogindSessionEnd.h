#pragma once

#include "core/SessionEnd.h"
#include "platform/linux/LogindShutdownWatch.h"
#include "platform/linux/SignalPipe.h"

#include <QString>

// The ways the session or the machine ends, each raising Ending (at most once in all):
// - logind's PrepareForShutdown(true), or a shutdown already under way when it starts
//   listening; a "delay" inhibitor lock on shutdown, taken on the first turn of the event loop
//   (the system bus is not touched before), holds the shutdown back until Release() (or
//   logind's own time limit), so the notice to the device goes out first;
// - SIGTERM (what the session or systemd sends last), SIGHUP (the terminal it was started from
//   closed) and SIGINT (Ctrl+C there);
// - the display connection lost (DisplayLost(), called by the program's display watch);
// - the session manager's commit-data request, which the application forwards to
//   CommitDataRequested() (QGuiApplication::commitDataRequest).
// Only one instance may exist at a time: it owns the process's SIGTERM, SIGHUP and SIGINT
// dispositions.
class LogindSessionEnd : public SessionEnd {
    Q_OBJECT
public:
    // An empty address means the system bus; tests give the address of a private bus.
    explicit LogindSessionEnd(QString busAddress = QString(), QObject* parent = nullptr);

    void Release() override;

    // True while the inhibitor lock is held.
    bool HoldsInhibitor() const { return logind_.HoldsInhibitor(); }

public slots:
    void CommitDataRequested();
    // Runs the ending synchronously: the process is about to go.
    void DisplayLost();

signals:
    // The inhibitor request got its answer (held or not); for tests and logs.
    void InhibitorSettled();

private:
    void RaiseEnding();

    LogindShutdownWatch logind_;
    SignalPipe term_;
    bool ended_ = false;
};
