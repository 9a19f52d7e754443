#include "platform/linux/feeder/FeederLock.h"

#include "core/Log.h"
#include "platform/linux/UniqueFd.h"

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
UniqueFd OpenLockFile(const QString& path, int flags, QString* why) {
    const QFileInfo info(path);
    const UniqueFd folder(::open(QFile::encodeName(info.absolutePath()).constData(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        *why = QStringLiteral("its folder: ") + Log::ErrnoText(errno);
        return {};
    }
    UniqueFd fd(::openat(folder.get(), QFile::encodeName(info.fileName()).constData(),
                         flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644));
    if (!fd.valid()) {
        *why = Log::ErrnoText(errno);
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("not a regular file");
        return {};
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

FeederLock::Result FeederLock::Hold() {
    const QFileInfo info(path_);
    const QByteArray folderName = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    // Readable by all, so a desktop program can ask; systemd's RuntimeDirectory makes it too.
    if (::mkdir(folderName.constData(), 0755) != 0 && errno != EEXIST) {
        error_ = QStringLiteral("its folder: ") + Log::ErrnoText(errno);
        return Result::Unavailable;
    }
    const UniqueFd folder(
        ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        error_ = QStringLiteral("its folder: ") + Log::ErrnoText(errno);
        return Result::Unavailable;
    }
    // What is there already: a service's lock, or a file left by one that ended.
    if (const auto there = AtPath(folder.get(), name, &error_); there == Found::Locked) {
        return Result::HeldByAnotherService;
    } else if (there == Found::Refused) {
        return Result::Unavailable;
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
        error_ = Log::ErrnoText(errno);
        return Result::Unavailable;
    }
    struct flock lock = WholeFile(F_WRLCK);
    if (::fchmod(fd.get(), 0644) != 0 || ::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) {
        error_ = Log::ErrnoText(errno);
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return Result::Unavailable;
    }
    const Result placed = Place(folder.get(), temporary, name);
    ::unlinkat(folder.get(), temporary.constData(), 0);
    if (placed != Result::Held) {
        return placed;
    }
    Announce(fd.get());
    fd_ = std::move(fd);
    return Result::Held;
}

FeederLock::Found FeederLock::AtPath(int folder, const QByteArray& name, QString* why) {
    const UniqueFd there(::openat(folder, name.constData(),
                                  O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
    if (!there.valid()) {
        if (errno == ENOENT) {
            return Found::Nothing;
        }
        *why = Log::ErrnoText(errno);
        return Found::Refused;
    }
    struct stat st {};
    if (::fstat(there.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("not a regular file");
        return Found::Refused;
    }
    struct flock holder = WholeFile(F_WRLCK);
    if (::fcntl(there.get(), F_OFD_GETLK, &holder) == 0 && holder.l_type == F_WRLCK) {
        return Found::Locked;
    }
    return Found::Unlocked;
}

// The locked file at `temporary` takes the lock's name: atomically, and only from a file that
// no service holds. What it swapped out is left at `temporary` for the caller to remove.
FeederLock::Result FeederLock::Place(int folder, const QByteArray& temporary,
                                     const QByteArray& name) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (::renameat2(folder, temporary.constData(), folder, name.constData(),
                        RENAME_NOREPLACE) == 0) {
            // Nothing is left at the temporary name now.
            return Result::Held;
        }
        if (errno == EINVAL || errno == ENOSYS) {
            // A file system without the flags: a hard link takes a free name as exclusively.
            if (::linkat(folder, temporary.constData(), folder, name.constData(), 0) == 0) {
                return Result::Held;
            }
        }
        if (errno != EEXIST) {
            error_ = Log::ErrnoText(errno);
            return Result::Unavailable;
        }
        switch (AtPath(folder, name, &error_)) {
        case Found::Nothing:
            continue;
        case Found::Locked:
            return Result::HeldByAnotherService;
        case Found::Refused:
            return Result::Unavailable;
        case Found::Unlocked:
            break;
        }
        // A file left behind: swapped for ours in one step, then looked at. Had a service taken
        // the name in between, its lock goes back.
        if (::renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_EXCHANGE) !=
            0) {
            if (errno != EINVAL && errno != ENOSYS) {
                error_ = Log::ErrnoText(errno);
                return Result::Unavailable;
            }
            // No exchange here: the plain replace, whose gap only a second service started
            // at the same moment could use.
            if (::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
                error_ = Log::ErrnoText(errno);
                return Result::Unavailable;
            }
            return Result::Held;
        }
        QString ignored;
        if (AtPath(folder, temporary, &ignored) == Found::Locked) {
            ::renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_EXCHANGE);
            return Result::HeldByAnotherService;
        }
        return Result::Held;
    }
    error_ = QStringLiteral("the lock's name kept changing");
    return Result::Unavailable;
}

bool FeederLock::HeldByService() const {
    QString why;
    const UniqueFd fd = OpenLockFile(path_, O_RDONLY, &why);
    if (!fd.valid()) {
        return false;
    }
    struct flock probe = WholeFile(F_WRLCK);
    return ::fcntl(fd.get(), F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
}
