#pragma once

#include "platform/linux/logind/LogindEnd.h"

#include <QString>

// The ways the session or the machine ends, each raising Ending (at most once in all):
// - logind's PrepareForShutdown(true), or a shutdown already under way when it starts
//   listening; the "delay" inhibitor is asked for on the first turn of the event loop (the
//   system bus is not touched before);
// - SIGTERM (what the session or systemd sends last), SIGHUP (the terminal it was started from
//   closed) and SIGINT (Ctrl+C there);
// - the display connection lost (DisplayLost(), called by the program's display watch);
// - the session manager's commit-data request, which the application forwards to
//   CommitDataRequested() (QGuiApplication::commitDataRequest).
// Only one instance may exist at a time: it owns the process's SIGTERM, SIGHUP and SIGINT
// dispositions.
class LogindSessionEnd : public LogindEnd {
    Q_OBJECT
public:
    // An empty address means the system bus; tests give the address of a private bus.
    explicit LogindSessionEnd(QString busAddress = QString(), QObject* parent = nullptr);

public slots:
    void CommitDataRequested();
    // Runs the ending synchronously: the process is about to go.
    void DisplayLost();
};
