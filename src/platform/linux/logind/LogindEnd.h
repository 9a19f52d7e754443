#pragma once

#include "core/ports/SessionEnd.h"
#include "platform/linux/logind/LogindShutdownWatch.h"
#include "platform/linux/process/SignalPipe.h"

#include <QString>

#include <initializer_list>

// What the desktop program's and the service's ends share: logind's shutdown announcement, with
// a "delay" inhibitor that holds the shutdown back until Release() (or logind's own time limit)
// so the notice reaches the watchdog first, and the chosen POSIX signals; whichever comes first
// ends the program, the rest are let go. Only one instance may exist at a time: it owns the
// chosen signals' dispositions.
class LogindEnd : public SessionEnd {
    Q_OBJECT
public:
    void Release() override;
    // True while the inhibitor lock is held.
    bool HoldsInhibitor() const { return logind_.HoldsInhibitor(); }

signals:
    // The inhibitor request got its answer (held or not); for tests and logs.
    void InhibitorSettled();

protected:
    enum class Cause { Signal, Shutdown, Other };

    // An empty address means the system bus; `who` names the inhibitor's holder in logind's
    // list. Nothing is asked of logind before StartLogind().
    LogindEnd(QString busAddress, QString who, std::initializer_list<int> chosenSignals,
              QObject* parent);

    // Connects to logind and asks for the lock, without waiting for an answer; false when the
    // bus can't be reached.
    bool StartLogind() { return logind_.Start(); }
    // Ends for this cause unless something ended it before.
    void End(Cause cause);
    // How an end shows; by default Ending, whatever the cause.
    virtual void Raise(Cause cause);

    LogindShutdownWatch logind_;
    SignalPipe signals_;

private:
    bool ended_ = false;
};
