#include "platform/linux/SingleInstanceLock.h"

#include "log/Log.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of ours: a real directory (no symlink), owned by us, reachable by nobody else.
bool IsPrivateFolder(const QByteArray& path) {
    struct stat st {};
    if (lstat(path.constData(), &st) != 0) {
        return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

QString DefaultFolder(const QString& fallbackBase) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && IsPrivateFolder(QByteArray(runtime))) {
        return QString::fromLocal8Bit(runtime);
    }
    const QByteArray fallback =
        fallbackBase.toLocal8Bit() + "/hangguard-" + QByteArray::number(geteuid());
    if (mkdir(fallback.constData(), 0700) != 0 && errno != EEXIST) {
        return QString();
    }
    // Someone else may have made it first: use it only if it is really ours and private.
    return IsPrivateFolder(fallback) ? QString::fromLocal8Bit(fallback) : QString();
}

} // namespace

SingleInstanceLock::SingleInstanceLock(QString name, QString runtimeFolder, QString fallbackBase)
    : name_(std::move(name)), folder_(std::move(runtimeFolder)),
      fallbackBase_(std::move(fallbackBase)) {}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

SingleInstanceLock::Result SingleInstanceLock::TryAcquire() {
    if (fd_ >= 0) {
        return Result::Acquired;
    }
    const QString folder = folder_.isEmpty() ? DefaultFolder(fallbackBase_) : folder_;
    if (folder.isEmpty()) {
        qCWarning(lcSession) << "no private folder for the single-instance lock: running unguarded";
        return Result::Unavailable;
    }
    const QByteArray path =
        (folder + QStringLiteral("/") + name_ + QStringLiteral(".lock")).toLocal8Bit();
    const int fd = open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcSession).noquote() << "single-instance lock" << QString::fromLocal8Bit(path)
                                       << "can't be opened:" << Log::ErrnoText(errno);
        return Result::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        qCInfo(lcSession).noquote()
            << "single-instance lock" << QString::fromLocal8Bit(path)
            << (err == EWOULDBLOCK ? "is held by another instance" : "can't be taken:")
            << (err == EWOULDBLOCK ? QString() : Log::ErrnoText(err));
        return err == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
    }
    qCInfo(lcSession).noquote() << "single-instance lock" << QString::fromLocal8Bit(path);
    fd_ = fd;
    return Result::Acquired;
}
