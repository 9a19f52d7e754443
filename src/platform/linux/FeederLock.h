#pragma once

#include "base/Result.h"
#include "base/UniqueFd.h"

#include <QString>

// The system-wide mark of the service that feeds the watchdogs: an open-file-description write
// lock on one file, held by the service from start to end and let go by the kernel however it
// ends. A desktop program only asks whether it is held, taking no lock itself, so it can never
// keep the service from its lock. The file is touched whenever the lock is taken or let go
// by its holder, so a watch on its folder hears of both (a crash lets go with the close alone).
class FeederLock {
public:
    static constexpr const char* kDefaultPath = "/run/hangguard/hangguardd.lock";

    explicit FeederLock(QString path = QString::fromLatin1(kDefaultPath));
    ~FeederLock();
    FeederLock(const FeederLock&) = delete;
    FeederLock& operator=(const FeederLock&) = delete;

    enum class Holding { Held, HeldByAnotherService };
    // The service's side. A failure: no lock could be made or taken, and why; a service then
    // can't know that it is the only feeder, and must not feed.
    Result<Holding> Hold();

    // The desktop program's side: true while a service holds the lock.
    bool HeldByService() const;

    QString Path() const { return path_; }

private:
    enum class Found { Nothing, Locked, Unlocked };
    // What is at name; a failure when something there is refused.
    static Result<Found> AtPath(int folder, const QByteArray& name);
    static Result<Holding> Place(int folder, const QByteArray& temporary, const QByteArray& name);

    QString path_;
    UniqueFd fd_;
};
