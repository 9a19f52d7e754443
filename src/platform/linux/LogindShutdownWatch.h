#pragma once

#include "base/UniqueFd.h"

#include <QObject>
#include <QString>

// logind's side of a machine shutdown: on Start(), the bus connection, the subscription to
// PrepareForShutdown, a look at PreparingForShutdown (a shutdown that began before we listened
// sent its signal to nobody) and a "delay" inhibitor lock on shutdown, held until Release() (or
// logind's own time limit) so that the watchdog hears of the shutdown first.
class LogindShutdownWatch : public QObject {
    Q_OBJECT
public:
    // An empty address means the system bus. `who` names the inhibitor's holder in logind's list.
    LogindShutdownWatch(QString busAddress, QString who, QObject* parent = nullptr);
    ~LogindShutdownWatch() override;

    // Connects and asks, without waiting for any answer. False only when the bus can't be
    // reached; once Release() was called there is nothing to hold back, and nothing is done.
    bool Start();
    // Drops the lock, and any lock that is still to come.
    void Release();

    // True while the inhibitor lock is held.
    bool HoldsInhibitor() const { return inhibitor_.valid(); }

signals:
    // A shutdown is under way (announced, or already so when we looked); raised at most once.
    void ShuttingDown();
    // logind refused the lock; InhibitorSettled follows.
    void InhibitorRefused(const QString& why);
    // The inhibitor request got its answer (held or not).
    void InhibitorSettled();

private slots:
    void PrepareForShutdown(bool starting);

private:
    void TakeInhibitor();
    void CheckShutdownUnderWay();
    void RaiseShuttingDown();

    QString busAddress_;
    QString who_;
    QString connectionName_;
    bool onBus_ = false;
    UniqueFd inhibitor_;
    bool released_ = false;
    bool raised_ = false;
};
