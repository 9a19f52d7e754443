#include "platform/linux/FeederLock.h"

#include "core/Log.h"
#include "platform/linux/UniqueFd.h"

#include <QFileInfo>

#include <cerrno>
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
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    // Readable by all, so a desktop program can ask; systemd's RuntimeDirectory makes it too.
    if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) {
        error_ = Log::ErrnoText(errno);
        return Result::Unavailable;
    }
    UniqueFd fd = OpenLockFile(path_, O_RDWR | O_CREAT, &error_);
    if (!fd.valid()) {
        return Result::Unavailable;
    }
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) {
        const int why = errno;
        struct flock holder = WholeFile(F_WRLCK);
        const bool service =
            ::fcntl(fd.get(), F_OFD_GETLK, &holder) == 0 && holder.l_type == F_WRLCK;
        if (service) {
            return Result::HeldByAnotherService;
        }
        // Only a write lock marks a service; a read lock is anyone's who can read the file.
        error_ = why == EAGAIN || why == EACCES
                     ? QStringLiteral("another process holds a read lock")
                     : Log::ErrnoText(why);
        return Result::Unavailable;
    }
    Announce(fd.get());
    fd_ = std::move(fd);
    return Result::Held;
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
