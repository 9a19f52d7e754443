#pragma once

#include <QString>

// One instance per user: an flock on a file in the user's runtime folder, released by the
// kernel when the process ends, however it ends.
class SingleInstanceLock {
public:
    // runtimeFolder: where the lock lives; empty means $XDG_RUNTIME_DIR, or a private folder
    // of the user's under fallbackBase when that is unset.
    explicit SingleInstanceLock(QString name, QString runtimeFolder = {},
                                QString fallbackBase = QStringLiteral("/tmp"));
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    enum class Result { Acquired, HeldElsewhere, Unavailable };
    // Unavailable: no safe place for the lock; the program then runs without the guard.
    Result TryAcquire();

private:
    QString name_;
    QString folder_;
    QString fallbackBase_;
    int fd_ = -1;
};
