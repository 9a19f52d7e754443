/*
 * Replaces one file that another program reads, so that a reader opening it finds either the old
 * content or the new, whole. Replace() opens and checks the folder, fills a temporary beside the
 * target, syncs it and renames it over the target, working from that folder descriptor rather than
 * from the path. RemoveLeftovers() clears temporaries of interrupted writes. It knows them by
 * their names alone, so the pattern Replace() builds and the one IsTemporaryName() tests must stay
 * the same.
 */
#include "platform/linux/metrics/LinuxMetricsTarget.h"

#include "core/Log.h"

#include <QFile>
#include <QFileInfo>

#include <cctype>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kTemporaryInfix[] = ".hangguard-";
constexpr int kRandomLetters = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

QString KindOf(mode_t mode) {
    if (S_ISLNK(mode)) {
        return QStringLiteral("a symbolic link");
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a fifo");
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return QStringLiteral("a device node");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    return QStringLiteral("not a regular file");
}

QByteArray RandomLetters() {
    unsigned char bytes[kRandomLetters];
    if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) {
        // O_EXCL keeps even a guessable name safe; it only may collide more often.
        for (auto& b : bytes) {
            b = static_cast<unsigned char>(::random());
        }
    }
    QByteArray out;
    for (const unsigned char b : bytes) {
        // The array's size less its closing NUL is 62, so byte 61 gives '9' and byte 62 starts
        // again at 'A'.
        out += kLetters[b % (sizeof kLetters - 1)];
    }
    return out;
}

// One write() may take only part of the content, so the loop goes on from what was taken; a signal
// before any byte went out just repeats the call. Empty content succeeds without a write.
bool WriteAll(int fd, const QByteArray& content) {
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

// The path is made absolute here, so a later change of the working directory does not move the
// target.
LinuxMetricsTarget::LinuxMetricsTarget(const QString& path, const QString& exporterUser)
    : path_(QFileInfo(path).absoluteFilePath()), exporterUser_(exporterUser) {
    const QFileInfo info(path_);
    folder_ = info.absolutePath();
    name_ = info.fileName();
    if (!exporterUser.isEmpty()) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buffer[4096];
        // A user that does not exist gives 0 with a null result. As after a failed lookup,
        // exporterUid_ then stays unset and OpenFolder() accepts only folders of root or of this
        // process's user.
        if (::getpwnam_r(exporterUser.toLocal8Bit().constData(), &pw, buffer, sizeof buffer,
                         &found) == 0 &&
            found != nullptr) {
            exporterUid_ = found->pw_uid;
        }
    }
}

bool LinuxMetricsTarget::IsTemporaryName(const QString& fileName, const QString& targetName) {
    const QString prefix = u'.' + targetName + QLatin1String(kTemporaryInfix);
    // For the target "a.prom" the prefix is ".a.prom.hangguard-", 18 characters, so only names of
    // exactly 24 can match.
    if (fileName.size() != prefix.size() + kRandomLetters || !fileName.startsWith(prefix)) {
        return false;
    }
    for (qsizetype i = prefix.size(); i < fileName.size(); ++i) {
        const QChar c = fileName[i];
        // The range is tested before the cast: U+0141 cut to one byte would be 0x41 and pass as
        // 'A'.
        if (c.unicode() > 127 || !std::isalnum(static_cast<unsigned char>(c.unicode()))) {
            return false;
        }
    }
    return true;
}

// Gives a descriptor for a folder that passed the checks, or an invalid one with the reason set.
// The checks after the open use fstat() on the descriptor, so they judge the very folder that is
// used afterwards.
UniqueFd LinuxMetricsTarget::OpenFolder(QString* reason) const {
    const QByteArray folder = QFile::encodeName(folder_);
    UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // Saved first, because the lstat() that looks for a link may overwrite errno.
        const int why = errno;
        struct stat st {};
        if (::lstat(folder.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            *reason = QStringLiteral("the folder %1 is a symbolic link").arg(folder_);
        } else {
            *reason = QStringLiteral("the folder %1: %2").arg(folder_, Log::ErrnoText(why));
        }
        return {};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        *reason = QStringLiteral("the folder %1: %2").arg(folder_, Log::ErrnoText(errno));
        return {};
    }
    // Anyone who may change the folder may swap what the collector reads; with the sticky bit
    // a file they plant at our name can't be replaced, and its figures outlive the service.
    if ((st.st_mode & S_IWOTH) != 0) {
        *reason = QStringLiteral("the folder %1 may be written by anyone (mode %2)")
                      .arg(folder_)
                      .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return {};
    }
    // An owner can change the folder's mode at will, so the owner counts as much as the mode bits:
    // root, this process's effective user, or the exporter's user if it was found.
    if (st.st_uid != 0 && st.st_uid != ::geteuid() &&
        !(exporterUid_ && st.st_uid == *exporterUid_)) {
        *reason = QStringLiteral("the folder %1 belongs to user %2, neither root nor %3")
                      .arg(folder_)
                      .arg(st.st_uid)
                      .arg(exporterUser_.isEmpty() ? QStringLiteral("this process's user")
                                                   : exporterUser_);
        return {};
    }
    return fd;
}

// Returns true once the new content stands under the target's name. On any failure before that the
// old file is untouched, and a temporary already made is unlinked.
bool LinuxMetricsTarget::Replace(const QByteArray& content, QString* reason) {
    const UniqueFd folder = OpenFolder(reason);
    if (!folder.valid()) {
        return false;
    }
    const QByteArray name = QFile::encodeName(name_);
    struct stat st {};
    // A rename would silently take the place of a link, fifo or socket, so anything but a regular
    // file is refused. A target that does not exist yet fails the fstatat() and goes on to be
    // created.
    if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode)) {
        *reason = QStringLiteral("%1 is %2; it is left as it is").arg(path_, KindOf(st.st_mode));
        return false;
    }

    QByteArray temporary;
    UniqueFd out;
    // Only a name already taken is worth another try with new letters; any other error, such as a
    // full disk, would come back each time and ends the loop.
    for (int attempt = 0; attempt < 100 && !out.valid(); ++attempt) {
        temporary = '.' + name + kTemporaryInfix + RandomLetters();
        // A new name of our own, never through a link; the collector skips it (no .prom).
        out.reset(::openat(folder.get(), temporary.constData(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!out.valid() && errno != EEXIST) {
            break;
        }
    }
    if (!out.valid()) {
        *reason = QStringLiteral("no temporary file in %1: %2").arg(folder_, Log::ErrnoText(errno));
        return false;
    }
    // The message is built before the unlink, which may change errno.
    const auto fail = [&](const QString& what) {
        *reason = what + QStringLiteral(": ") + Log::ErrnoText(errno);
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return false;
    };
    // Readable by the exporter's own user, whatever the umask.
    if (::fchmod(out.get(), 0644) != 0) {
        return fail(QStringLiteral("cannot set the file's mode"));
    }
    if (!WriteAll(out.get(), content)) {
        return fail(QStringLiteral("cannot write %1").arg(folder_));
    }
    // The data must be on disk before the rename: otherwise a power cut could leave the target's
    // name on an empty or partial file.
    if (::fsync(out.get()) != 0) {
        return fail(QStringLiteral("cannot sync %1").arg(folder_));
    }
    // Some file systems report a failed write only at close, so its result is checked while the
    // old file is still in place.
    if (out.Close() != 0) {
        return fail(QStringLiteral("cannot write %1").arg(folder_));
    }
    // Within the folder opened above, whatever its path leads to now.
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0) {
        return fail(QStringLiteral("cannot rename over %1").arg(path_));
    }
    return true;
}

// Returns how many files went; a folder that OpenFolder() refuses counts as 0. Call it while no
// Replace() for the same target is under way: a temporary still being filled matches too.
int LinuxMetricsTarget::RemoveLeftovers() {
    QString reason;
    const UniqueFd folder = OpenFolder(&reason);
    if (!folder.valid()) {
        return 0;
    }
    // The stream gets a duplicate of its own, while the first descriptor stays open for the
    // fstatat() and unlinkat() calls in the loop.
    const DirStream dir = OpenDirStream(UniqueFd(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0)));
    if (dir == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!IsTemporaryName(QFile::decodeName(entry->d_name), name_)) {
            continue;
        }
        struct stat st {};
        // Only a regular file this writer could have made.
        if (::fstatat(folder.get(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::unlinkat(folder.get(), entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    return removed;
}
