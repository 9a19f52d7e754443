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

} // namespace

FeederLock::FeederLock(QString path) : path_(std::move(path)) {}

FeederLock::~FeederLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

FeederLock::Result FeederLock::Hold() {
    const QByteArray file = QFile::encodeName(path_);
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    // Readable by all, so a desktop program can ask; systemd's RuntimeDirectory makes it too.
    if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST) {
        error_ = Log::ErrnoText(errno);
        return Result::Unavailable;
    }
    const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        error_ = Log::ErrnoText(errno);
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
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct flock probe = WholeFile(F_WRLCK);
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_WRLCK;
    ::close(fd);
    return held;
}
