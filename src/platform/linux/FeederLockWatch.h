#pragma once

#include "base/Result.h"
#include "base/UniqueFd.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

// Hears, through inotify, when the feeder lock may have been taken or let go, so a desktop
// program asks FeederLock only then. A lock itself makes no event: the holder touches the file
// once it has the lock and again once it lets go (FeederLock), and a holder that dies closes it.
// The lock's folder is watched; while it is missing, the nearest folder above it that is there,
// to see it come (and the watch moves down). A close is looked at again a moment later too: the
// kernel announces it just before it drops the dead holder's lock.
class FeederLockWatch : public QObject {
    Q_OBJECT
public:
    explicit FeederLockWatch(const QString& lockPath, QObject* parent = nullptr);
    ~FeederLockWatch() override;

    // Why not, when inotify can't be had, or no longer (then no Changed comes).
    Outcome Watching() const { return notifier_ != nullptr ? Outcome() : Fail(error_); }

signals:
    // Whether a service holds the lock may be different now.
    void Changed();

private:
    void Arm();
    void Drain();
    void SettleNext();

    QByteArray folder_;
    QByteArray name_;
    UniqueFd inotify_;
    int watch_ = -1;
    bool atFolder_ = false;
    // The name in the watched folder that matters: the lock's, or the next folder down.
    QByteArray next_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer settle_;
    int settleStep_ = 0;
    QString error_;
};
