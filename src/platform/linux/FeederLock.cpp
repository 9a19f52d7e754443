#include "platform/linux/FeederLock.h"

#include "core/Log.h"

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
int OpenLockFile(const QString& path, int flags, QString* why) {
    const QFileInfo info(path);
    const int folder = ::open(QFile::encodeName(info.absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        *why = QStringLiteral("its folder: ") + Log::ErrnoText(errno);
        return -1;
    }
    const int fd = ::openat(folder, QFile::encodeName(info.fileName()).constData(),
                            flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0644);
    const int openError = errno;
    ::close(folder);
    if (fd < 0) {
        *why = Log::ErrnoText(openError);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = QStringLiteral("not a regular file");
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

FeederLock::FeederLock(QString path) : path_(std::move(path)) {}

FeederLock::~FeederLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FeederLock::Result FeederLock::Hold() {
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    // Readable by all, so a desktop program can ask; systemd's RuntimeDirectory makes it too.
    if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) {
        error_ = Log::ErrnoText(errno);
        return Result::Unavailable;
    }
    const int fd = OpenLockFile(path_, O_RDWR | O_CREAT, &error_);
    if (fd < 0) {
        return Result::Unavailable;
    }
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        const int why = errno;
        struct flock holder = WholeFile(F_WRLCK);
        const bool service = ::fcntl(fd, F_OFD_GETLK, &holder) == 0 && holder.l_type == F_WRLCK;
        ::close(fd);
        if (service) {
            return Result::HeldByAnotherService;
        }
        // Only a write lock marks a service; a read lock is anyone's who can read the file.
        error_ = why == EAGAIN || why == EACCES
                     ? QStringLiteral("another process holds a read lock")
                     : Log::ErrnoText(why);
        return Result::Unavailable;
    }
    fd_ = fd;
    return Result::Held;
}

bool FeederLock::HeldByService() const {
    QString why;
    const int fd = OpenLockFile(path_, O_RDONLY, &why);
    if (fd < 0) {
        return false;
    }
    struct flock probe = WholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
    ::close(fd);
    return held;
}
