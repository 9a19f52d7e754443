#include "platform/linux/SingleInstanceLock.h"

#include "base/ErrnoText.h"
#include "core/Log.h"
#include "base/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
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

// Makes each missing folder of the path with mode 0700; folders that exist are left alone.
void MakeFolders(const QByteArray& path) {
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        mkdir(path.left(slash).constData(), 0700);
    }
    mkdir(path.constData(), 0700);
}

// The path when it is, or now has been made, a private folder of ours.
QString PrivateFolder(const QByteArray& path, bool withParents) {
    if (withParents) {
        MakeFolders(path);
    } else if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return QString();
    }
    // Someone else may have made it first: use it only if it is really ours and private.
    return IsPrivateFolder(path) ? QString::fromLocal8Bit(path) : QString();
}

QByteArray AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? QByteArray(value) : QByteArray();
}

QByteArray HomeFolder() {
    QByteArray home = AbsoluteEnv("HOME");
    if (home.isEmpty()) {
        if (const passwd* pw = getpwuid(geteuid()); pw != nullptr && pw->pw_dir[0] == '/') {
            home = pw->pw_dir;
        }
    }
    return home;
}

QString DefaultFolder(const QString& fallbackBase) {
    const QByteArray runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && IsPrivateFolder(runtime)) {
        return QString::fromLocal8Bit(runtime);
    }
    const QByteArray shared =
        fallbackBase.toLocal8Bit() + "/hangguard-" + QByteArray::number(geteuid());
    if (QString folder = PrivateFolder(shared, false); !folder.isEmpty()) {
        return folder;
    }
    // The shared folder is taken (another user may have planted it): a folder under the
    // user's home, where nobody else can make one first.
    const QByteArray home = HomeFolder();
    if (home.isEmpty()) {
        return QString();
    }
    QByteArray state = AbsoluteEnv("XDG_STATE_HOME");
    if (state.isEmpty()) {
        state = home + "/.local/state";
    }
    for (const QByteArray& candidate : {state + "/HangGuard", home + "/.cache/HangGuard"}) {
        if (QString folder = PrivateFolder(candidate, true); !folder.isEmpty()) {
            return folder;
        }
    }
    return QString();
}

} // namespace

SingleInstanceLock::SingleInstanceLock(QString name, QString runtimeFolder, QString fallbackBase)
    : name_(std::move(name)), folder_(std::move(runtimeFolder)),
      fallbackBase_(std::move(fallbackBase)) {}

SingleInstanceLock::~SingleInstanceLock() = default;

SingleInstanceLock::Result SingleInstanceLock::TryAcquire() {
    if (fd_.valid()) {
        return Result::Acquired;
    }
    const QString folder = folder_.isEmpty() ? DefaultFolder(fallbackBase_) : folder_;
    if (folder.isEmpty()) {
        qCWarning(lcSession) << "no private folder for the single-instance lock: running unguarded";
        return Result::Unavailable;
    }
    const QByteArray path =
        (folder + QStringLiteral("/") + name_ + QStringLiteral(".lock")).toLocal8Bit();
    UniqueFd fd(open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        qCWarning(lcSession).noquote() << "single-instance lock" << QString::fromLocal8Bit(path)
                                       << "can't be opened:" << ErrnoText(errno);
        return Result::Unavailable;
    }
    if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        fd.reset();
        if (err == EWOULDBLOCK) {
            folderInUse_ = folder;
        }
        qCInfo(lcSession).noquote()
            << "single-instance lock" << QString::fromLocal8Bit(path)
            << (err == EWOULDBLOCK ? "is held by another instance" : "can't be taken:")
            << (err == EWOULDBLOCK ? QString() : ErrnoText(err));
        return err == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
    }
    qCInfo(lcSession).noquote() << "single-instance lock" << QString::fromLocal8Bit(path);
    fd_ = std::move(fd);
    folderInUse_ = folder;
    return Result::Acquired;
}
