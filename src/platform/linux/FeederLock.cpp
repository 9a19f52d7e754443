#include "platform/linux/FeederLock.h"

#include "base/ErrnoText.h"
#include "core/Log.h"
#include "base/UniqueFd.h"

#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// The lock file in its folder, neither of them reached through a link; anything but a regular
// file there (a fifo would block a reader, a device node would be opened) is refused.
Result<UniqueFd> OpenLockFile(const QString& path, int flags) {
    const QFileInfo info(path);
    const UniqueFd folder(::open(QFile::encodeName(info.absolutePath()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        return Fail(QStringLiteral("its folder: ") + ErrnoText(errno));
    }
    UniqueFd fd(::openat(folder.get(), QFile::encodeName(info.fileName()).constData(),
                         flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644));
    if (!fd.valid()) {
        return Fail(ErrnoText(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Fail(QStringLiteral("not a regular file"));
    }
    return fd;
}

// A watcher of the folder (FeederLockWatch) hears of a change to the file, never of a lock
// taken or let go: each of those is followed by a touch of the file.
void Announce(int fd) {
    ::futimens(fd, nullptr);
}

} // namespace

FeederLock::FeederLock(QString path) : path_(std::move(path)) {}

FeederLock::~FeederLock() {
    if (fd_.valid()) {
        // Let go before the close, so the touch comes after the lock is gone.
        struct flock unlock = WholeFile(F_UNLCK);
        ::fcntl(fd_.get(), F_OFD_SETLK, &unlock);
        Announce(fd_.get());
    }
}

Result<FeederLock::Holding> FeederLock::Hold() {
    const QFileInfo info(path_);
    const QByteArray folderName = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    // Readable by all, so a desktop program can ask; systemd's RuntimeDirectory makes it too.
    if (::mkdir(folderName.constData(), 0755) != 0 && errno != EEXIST) {
        return Fail(QStringLiteral("its folder: ") + ErrnoText(errno));
    }
    const UniqueFd folder(
        ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        return Fail(QStringLiteral("its folder: ") + ErrnoText(errno));
    }
    // What is there already: a service's lock, or a file left by one that ended.
    const Result<Found> there = AtPath(folder.get(), name);
    if (!there) {
        return Fail(there.Why());
    }
    if (*there == Found::Locked) {
        return Holding::HeldByAnotherService;
    }
    // A new file of its own, locked before it takes the lock's name: no one ever finds the lock
    // unlocked while a service lives, and a read lock someone keeps on a file left behind
    // holds nothing back.
    QByteArray temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
        temporary =
            '.' + name + '.' + QByteArray::number(::getpid()) + '.' + QByteArray::number(attempt);
        fd.reset(::openat(folder.get(), temporary.constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
        if (!fd.valid() && errno != EEXIST) {
            break;
        }
    }
    if (!fd.valid()) {
        return Fail(ErrnoText(errno));
    }
    struct flock lock = WholeFile(F_WRLCK);
    if (::fchmod(fd.get(), 0644) != 0 || ::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return Fail(ErrnoText(error));
    }
    const Result<Holding> placed = Place(folder.get(), temporary, name);
    ::unlinkat(folder.get(), temporary.constData(), 0);
    if (!placed || *placed != Holding::Held) {
        return placed;
    }
    Announce(fd.get());
    fd_ = std::move(fd);
    return Holding::Held;
}

Result<FeederLock::Found> FeederLock::AtPath(int folder, const QByteArray& name) {
    const UniqueFd there(::openat(folder, name.constData(),
                                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (!there.valid()) {
        if (errno == ENOENT) {
            return Found::Nothing;
        }
        return Fail(ErrnoText(errno));
    }
    struct stat st {};
    if (::fstat(there.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return Fail(QStringLiteral("not a regular file"));
    }
    struct flock holder = WholeFile(F_WRLCK);
    if (::fcntl(there.get(), F_OFD_GETLK, &holder) == 0 && holder.l_type == F_WRLCK) {
        return Found::Locked;
    }
    return Found::Unlocked;
}

// The locked file at `temporary` takes the lock's name: atomically, and only from a file that
// no service holds. What it swapped out is left at `temporary` for the caller to remove.
Result<FeederLock::Holding> FeederLock::Place(int folder, const QByteArray& temporary,
                                              const QByteArray& name) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (::renameat2(folder, temporary.constData(), folder, name.constData(),
                        RENAME_NOREPLACE) == 0) {
            // Nothing is left at the temporary name now.
            return Holding::Held;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the flags: a hard link takes a free name as exclusively.
            if (::linkat(folder, temporary.constData(), folder, name.constData(), 0) == 0) {
                return Holding::Held;
            }
        }
        if (errno != EEXIST) {
            return Fail(ErrnoText(errno));
        }
        const Result<Found> there = AtPath(folder, name);
        if (!there) {
            return Fail(there.Why());
        }
        if (*there == Found::Nothing) {
            continue;
        }
        if (*there == Found::Locked) {
            return Holding::HeldByAnotherService;
        }
        // A file left behind: swapped for ours in one step, then looked at. Had a service taken
        // the name in between, its lock goes back.
        if (::renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_EXCHANGE) !=
            0) {
            if (errno != EINVAL && errno != ENOSYS) {
                return Fail(ErrnoText(errno));
            }
            // No exchange here: the plain replace, whose gap only a second service started
            // at the same moment could use.
            if (::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
                return Fail(ErrnoText(errno));
            }
            return Holding::Held;
        }
        if (const Result<Found> swapped = AtPath(folder, temporary);
            swapped && *swapped == Found::Locked) {
            ::renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_EXCHANGE);
            return Holding::HeldByAnotherService;
        }
        return Holding::Held;
    }
    return Fail(QStringLiteral("the lock's name kept changing"));
}

bool FeederLock::HeldByService() const {
    const Result<UniqueFd> fd = OpenLockFile(path_, O_RDONLY);
    if (!fd) {
        return false;
    }
    struct flock probe = WholeFile(F_WRLCK);
    return ::fcntl(fd->get(), F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
}
