#pragma once

#include "base/UniqueFd.h"

#include <QString>

// One instance per user: an flock on a file in the user's runtime folder, released by the
// kernel when the process ends, however it ends.
class SingleInstanceLock {
public:
    // runtimeFolder: where the lock lives; empty means $XDG_RUNTIME_DIR, else a private
    // folder of the user's under fallbackBase ("hangguard-<uid>"), else one under the home
    // ($XDG_STATE_HOME/HangGuard, by default ~/.local/state/HangGuard, then
    // ~/.cache/HangGuard). A folder is used only when it is a real directory of the user's
    // that nobody else can reach.
    explicit SingleInstanceLock(QString name, QString runtimeFolder = {},
                                QString fallbackBase = QStringLiteral("/tmp"));
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    enum class Result { Acquired, HeldElsewhere, Unavailable };
    // Unavailable: no safe place for the lock; the program then runs without the guard.
    Result TryAcquire();
    // The folder of the lock once acquired or found held by another instance, else empty.
    QString Folder() const { return folderInUse_; }

private:
    QString name_;
    QString folder_;
    QString fallbackBase_;
    QString folderInUse_;
    UniqueFd fd_;
};
