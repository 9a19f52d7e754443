#include "base/FileReplace.h"

#include "base/ErrnoText.h"
#include "base/UniqueFd.h"

#include <QFile>
#include <QLoggingCategory>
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

Q_LOGGING_CATEGORY(lcFiles, "hangguard.files", QtInfoMsg)

constexpr int kMaxLinks = 40;
constexpr char kTemporaryMark[] = ".hangguard-";
constexpr int kTemporaryLetters = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The error that tells a refused link from the system's own refusals.
constexpr int kUntrustedLink = -1;

QString ReasonText(int error) {
    return error == kUntrustedLink
               ? QStringLiteral("a symbolic link on the way belongs to another user")
               : ErrnoText(error);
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
    UniqueFd folder;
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
    UniqueFd at(open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QList<QByteArray> left = Names(path);
    int links = 0;
    while (at.valid() && !left.isEmpty()) {
        const QByteArray name = left.takeFirst();
        const bool last = left.isEmpty();
        UniqueFd entry(openat(at.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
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
                at = UniqueFd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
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

Outcome LocateOrTell(const QString& path, Place* place) {
    int error = 0;
    if (Locate(QFile::encodeName(path), place, &error)) {
        return {};
    }
    if (error == kUntrustedLink) {
        qCWarning(lcFiles).noquote()
            << path << "is not written: a symbolic link on its way belongs to another user";
    }
    return Fail(ReasonText(error));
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

Outcome WriteInPlace(const Place& place, const QByteArray& content) {
    // No O_TRUNC: a value of the same length then changes within one block.
    UniqueFd fd(openat(place.folder.get(), place.name.constData(),
                       O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    struct stat st {};
    bool ok = fd.valid() && fstat(fd.get(), &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    ok = ok && WriteAll(fd.get(), content) && ftruncate(fd.get(), off_t(content.size())) == 0 &&
         fsync(fd.get()) == 0;
    if (!ok || fd.Close() != 0) {
        return Fail(ErrnoText(errno));
    }
    return {};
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
void TakeOver(int fd, const struct stat& old) {
    struct stat now {};
    if (fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
        // One who may not give files away keeps at least the group.
        const int keptGroup = fchown(fd, uid_t(-1), old.st_gid);
        Q_UNUSED(keptGroup);
    }
    // After the owner: a change of owner clears the set-id bits.
    const int kept = fchmod(fd, old.st_mode & 07777);
    Q_UNUSED(kept);
}

// The folder takes no new file (no right to it, or a read-only mount): the file itself may
// still be writable.
bool FolderRefused(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// The owner and mode the new file gets before its first byte.
std::optional<ReplaceFailure> Dress(int fd, const ReplaceMode& mode) {
    if (mode.fixed) {
        if (fchmod(fd, *mode.fixed) != 0) {
            return ReplaceFailure{ReplaceStep::Mode, errno};
        }
    } else if (mode.takeOver != nullptr) {
        TakeOver(fd, *mode.takeOver);
    }
    return std::nullopt;
}

// The new content, whole and synced, under a temporary name in the folder. Nameless
// (O_TMPFILE) while it is written where the folder allows it, so a kill then leaves nothing.
std::optional<ReplaceFailure> WriteTemporary(int folder, const QByteArray& fileName,
                                             const QByteArray& content, const ReplaceMode& mode,
                                             QByteArray* name) {
    const mode_t creation = mode.fixed ? *mode.fixed : mode.takeOver != nullptr ? 0600 : 0666;
    UniqueFd nameless(openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, creation));
    if (nameless.valid()) {
        if (auto failed = Dress(nameless.get(), mode)) {
            return failed;
        }
        if (!WriteAll(nameless.get(), content)) {
            return ReplaceFailure{ReplaceStep::Write, errno};
        }
        if (fsync(nameless.get()) != 0) {
            return ReplaceFailure{ReplaceStep::Sync, errno};
        }
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(nameless.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            *name = TemporaryName(fileName);
            if (linkat(AT_FDCWD, proc.constData(), folder, name->constData(), AT_SYMLINK_FOLLOW) ==
                0) {
                return std::nullopt;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        // No /proc (a chroot): the named way below.
    } else if (FolderRefused(errno) || errno == ENOSPC || errno == EDQUOT) {
        return ReplaceFailure{ReplaceStep::Temporary, errno};
    }
    UniqueFd named;
    for (int attempt = 0; attempt < 100 && !named.valid(); ++attempt) {
        *name = TemporaryName(fileName);
        named = UniqueFd(openat(folder, name->constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                creation));
        if (!named.valid() && errno != EEXIST) {
            break;
        }
    }
    if (!named.valid()) {
        return ReplaceFailure{ReplaceStep::Temporary, errno};
    }
    std::optional<ReplaceFailure> failed = Dress(named.get(), mode);
    if (!failed && !WriteAll(named.get(), content)) {
        failed = ReplaceFailure{ReplaceStep::Write, errno};
    }
    if (!failed && fsync(named.get()) != 0) {
        failed = ReplaceFailure{ReplaceStep::Sync, errno};
    }
    if (!failed && named.Close() != 0) {
        failed = ReplaceFailure{ReplaceStep::Write, errno};
    }
    if (failed) {
        unlinkat(folder, name->constData(), 0);
    }
    return failed;
}

} // namespace

std::optional<ReplaceFailure> ReplaceInFolder(int folder, const QByteArray& name,
                                              const QByteArray& content, const ReplaceMode& mode) {
    QByteArray temporary;
    if (auto failed = WriteTemporary(folder, name, content, mode, &temporary)) {
        return failed;
    }
    // Within the folder held open, whatever its path leads to now.
    if (renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
        const int error = errno;
        unlinkat(folder, temporary.constData(), 0);
        return ReplaceFailure{ReplaceStep::Rename, error};
    }
    // The rename itself must survive a reset too.
    if (UniqueFd sync(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)); sync.valid()) {
        fsync(sync.get());
    }
    return std::nullopt;
}

Outcome ReplaceFileContent(const QString& path, const QByteArray& content) {
    Place place;
    if (Outcome found = LocateOrTell(path, &place); !found) {
        return found;
    }
    if (place.exists && !S_ISREG(place.st.st_mode)) {
        return Fail(ErrnoText(EINVAL));
    }
    // A file the writer may not write stays as it is, even where the folder would allow
    // replacing it.
    if (place.exists && faccessat(place.folder.get(), place.name.constData(), W_OK,
                                  AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
        return Fail(ErrnoText(errno));
    }
    ReplaceMode mode;
    mode.takeOver = place.exists ? &place.st : nullptr;
    if (const auto failed = ReplaceInFolder(place.folder.get(), place.name, content, mode)) {
        if (place.exists && failed->step != ReplaceStep::Rename && FolderRefused(failed->error)) {
            return WriteInPlace(place, content);
        }
        return Fail(ErrnoText(failed->error));
    }
    return {};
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
    const DirStream dir = OpenDirStream(
        UniqueFd(openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (dir == nullptr) {
        return;
    }
    const time_t before = time(nullptr) - 60;
    while (const dirent* entry = readdir(dir.get())) {
        if (!IsOwnTemporaryName(QFile::decodeName(entry->d_name), fileName)) {
            continue;
        }
        struct stat st {};
        if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_mtime < before) {
            unlinkat(dirfd(dir.get()), entry->d_name, 0);
        }
    }
}
