#include "core/settings/FileReplace.h"

#include "core/Log.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kMaxLinks = 40;
constexpr char kTemporaryMark[] = ".hangguard-";
constexpr int kTemporaryLetters = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now; the close's own error counts for a file just written.
    int Close() { return fd_ >= 0 ? close(std::exchange(fd_, -1)) : 0; }

private:
    void Reset() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int fd_;
};

// The error that tells a refused link from the system's own refusals.
constexpr int kUntrustedLink = -1;

QString ReasonText(int error) {
    return error == kUntrustedLink
               ? QStringLiteral("a symbolic link on the way belongs to another user")
               : Log::ErrnoText(error);
}

// A link may lead the write elsewhere only when the writer or root made it. Root thus follows
// only root's links: anyone else's could point it at any file of the system.
bool TrustedLink(const struct stat& link) {
    return link.st_uid == 0 || link.st_uid == geteuid();
}

QList<QByteArray> Names(const QByteArray& path) {
    QList<QByteArray> names = path.split('/');
    names.removeAll(QByteArray());
    return names;
}

// Where a write of the path lands: the folder holding its last name (an O_PATH descriptor), that
// name, and what is there now.
struct Place {
    Fd folder;
    QByteArray name;
    bool exists = false;
    struct stat st {};
};

// Walks the path one name at a time, no name opened through a link; links are read and followed
// only when trusted. The last name may be missing (a new file) but not a folder.
bool Locate(const QByteArray& path, Place* place, int* error) {
    if (path.isEmpty()) {
        *error = ENOENT;
        return false;
    }
    Fd at(open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QList<QByteArray> left = Names(path);
    int links = 0;
    while (at.valid() && !left.isEmpty()) {
        const QByteArray name = left.takeFirst();
        const bool last = left.isEmpty();
        Fd entry(openat(at.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.valid()) {
            if (errno == ENOENT && last) {
                place->folder = std::move(at);
                place->name = name;
                place->exists = false;
                return true;
            }
            *error = errno;
            return false;
        }
        struct stat st {};
        if (fstat(entry.get(), &st) != 0) {
            *error = errno;
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            if (!TrustedLink(st)) {
                *error = kUntrustedLink;
                return false;
            }
            if (++links > kMaxLinks) {
                *error = ELOOP;
                return false;
            }
            QByteArray target(PATH_MAX, '\0');
            const ssize_t n = readlinkat(entry.get(), "", target.data(), size_t(target.size()));
            if (n <= 0 || n >= target.size()) {
                *error = n < 0 ? errno : ENAMETOOLONG;
                return false;
            }
            target.truncate(n);
            if (target.startsWith('/')) {
                at = Fd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            }
            const QList<QByteArray> more = Names(target);
            if (more.isEmpty() && last) {
                // A link to "/" itself.
                *error = EISDIR;
                return false;
            }
            left = more + left;
            continue;
        }
        if (last) {
            if (S_ISDIR(st.st_mode)) {
                *error = EISDIR;
                return false;
            }
            place->folder = std::move(at);
            place->name = name;
            place->exists = true;
            place->st = st;
            return true;
        }
        if (!S_ISDIR(st.st_mode)) {
            *error = ENOTDIR;
            return false;
        }
        at = std::move(entry);
    }
    *error = at.valid() ? EISDIR : errno;
    return false;
}

bool LocateOrTell(const QString& path, Place* place, QString* reason) {
    int error = 0;
    if (Locate(QFile::encodeName(path), place, &error)) {
        return true;
    }
    if (error == kUntrustedLink) {
        qCWarning(lcSettings).noquote()
            << path << "is not written: a symbolic link on its way belongs to another user";
    }
    *reason = ReasonText(error);
    return false;
}

bool WriteAll(int fd, const QByteArray& content) {
    const char* p = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool WriteInPlace(const Place& place, const QByteArray& content, QString* reason) {
    // No O_TRUNC: a value of the same length then changes within one block.
    Fd fd(openat(place.folder.get(), place.name.constData(),
                 O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    struct stat st {};
    bool ok = fd.valid() && fstat(fd.get(), &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    ok = ok && WriteAll(fd.get(), content) && ftruncate(fd.get(), off_t(content.size())) == 0 &&
         fsync(fd.get()) == 0;
    if (!ok) {
        *reason = Log::ErrnoText(errno);
        return false;
    }
    if (fd.Close() != 0) {
        *reason = Log::ErrnoText(errno);
        return false;
    }
    return true;
}

QByteArray TemporaryName(const QByteArray& fileName) {
    QByteArray name = '.' + fileName + kTemporaryMark;
    for (int i = 0; i < kTemporaryLetters; ++i) {
        name += kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters) - 1)];
    }
    return name;
}

// Owner, group and mode of the file it replaces; a save by another user (root through sudo)
// must not take the file from its owner.
void TakeOver(int fd, const Place& place) {
    if (!place.exists) {
        return;
    }
    struct stat now {};
    if (fstat(fd, &now) == 0 && (now.st_uid != place.st.st_uid || now.st_gid != place.st.st_gid) &&
        fchown(fd, place.st.st_uid, place.st.st_gid) != 0) {
        // One who may not give files away keeps at least the group.
        const int keptGroup = fchown(fd, uid_t(-1), place.st.st_gid);
        Q_UNUSED(keptGroup);
    }
    // After the owner: a change of owner clears the set-id bits.
    const int kept = fchmod(fd, place.st.st_mode & 07777);
    Q_UNUSED(kept);
}

// The folder takes no new file (no right to it, or a read-only mount): the file itself may
// still be writable.
bool FolderRefused(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// The new content, whole and synced, under a temporary name in the file's folder. Nameless
// (O_TMPFILE) while it is written where the folder allows it, so a kill then leaves nothing.
// The system's error when it fails, else 0.
int WriteTemporary(const Place& place, const QByteArray& content, QByteArray* name) {
    const int folder = place.folder.get();
    const mode_t mode = place.exists ? 0600 : 0666;
    Fd nameless(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (nameless.valid()) {
        TakeOver(nameless.get(), place);
        if (!WriteAll(nameless.get(), content) || fsync(nameless.get()) != 0) {
            return errno;
        }
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(nameless.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            *name = TemporaryName(place.name);
            if (linkat(AT_FDCWD, proc.constData(), folder, name->constData(), AT_SYMLINK_FOLLOW) ==
                0) {
                return 0;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        // No /proc (a chroot): the named way below.
    } else if (FolderRefused(errno) || errno == ENOSPC || errno == EDQUOT) {
        return errno;
    }
    Fd named;
    for (int attempt = 0; attempt < 100 && !named.valid(); ++attempt) {
        *name = TemporaryName(place.name);
        named = Fd(openat(folder, name->constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
        if (!named.valid() && errno != EEXIST) {
            break;
        }
    }
    if (!named.valid()) {
        return errno;
    }
    TakeOver(named.get(), place);
    if (!WriteAll(named.get(), content) || fsync(named.get()) != 0 || named.Close() != 0) {
        const int error = errno;
        unlinkat(folder, name->constData(), 0);
        return error;
    }
    return 0;
}

} // namespace

bool ReplaceFileContent(const QString& path, const QByteArray& content, QString* reason) {
    Place place;
    if (!LocateOrTell(path, &place, reason)) {
        return false;
    }
    if (place.exists && !S_ISREG(place.st.st_mode)) {
        *reason = Log::ErrnoText(EINVAL);
        return false;
    }
    // A file the writer may not write stays as it is, even where the folder would allow
    // replacing it.
    if (place.exists && faccessat(place.folder.get(), place.name.constData(), W_OK,
                                  AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        *reason = Log::ErrnoText(errno);
        return false;
    }
    QByteArray temporary;
    if (const int error = WriteTemporary(place, content, &temporary); error != 0) {
        if (place.exists && FolderRefused(error)) {
            return WriteInPlace(place, content, reason);
        }
        *reason = Log::ErrnoText(error);
        return false;
    }
    const int folder = place.folder.get();
    if (renameat(folder, temporary.constData(), folder, place.name.constData()) != 0) {
        *reason = Log::ErrnoText(errno);
        unlinkat(folder, temporary.constData(), 0);
        return false;
    }
    // The rename itself must survive a reset too.
    if (Fd sync(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); sync.valid()) {
        fsync(sync.get());
    }
    return true;
}

bool FileWriteAllowed(const QString& path) {
    Place place;
    int error = 0;
    if (!Locate(QFile::encodeName(path), &place, &error)) {
        return false;
    }
    if (place.exists) {
        return faccessat(place.folder.get(), place.name.constData(), W_OK,
                         AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
    }
    return faccessat(place.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
}

bool IsOwnTemporaryName(const QString& name, const QString& fileName) {
    const QString prefix = u'.' + fileName + QLatin1String(kTemporaryMark);
    if (!name.startsWith(prefix, Qt::CaseSensitive) ||
        name.size() != prefix.size() + kTemporaryLetters) {
        return false;
    }
    for (QChar c : QStringView(name).mid(prefix.size())) {
        if (c.unicode() == 0 || c.unicode() > 127 ||
            std::strchr(kLetters, char(c.unicode())) == nullptr) {
            return false;
        }
    }
    return true;
}

void RemoveStaleTemporaryFiles(const QString& path) {
    Place place;
    int error = 0;
    if (!Locate(QFile::encodeName(path), &place, &error)) {
        return;
    }
    const QString fileName = QFile::decodeName(place.name);
    const int fd = openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    const time_t before = time(nullptr) - 60;
    while (const dirent* entry = readdir(dir)) {
        if (!IsOwnTemporaryName(QFile::decodeName(entry->d_name), fileName)) {
            continue;
        }
        struct stat st {};
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_mtime < before) {
            unlinkat(dirfd(dir), entry->d_name, 0);
        }
    }
    closedir(dir);
}
