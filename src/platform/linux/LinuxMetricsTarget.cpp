/*
 * Writes one metrics file by replacing it inside a checked folder. The constructor splits the path
 * and looks up the exporter's user id, and both Replace and RemoveLeftovers then start with
 * OpenFolder, which opens and checks the folder anew. They work relative to the descriptor it
 * returns, not the path, so the folder that was checked is the one that is changed. Replace hands
 * the content to ReplaceInFolder and turns a failed step into a message, while RemoveLeftovers
 * deletes temporary files and returns how many went.
 */
#include "platform/linux/LinuxMetricsTarget.h"

#include "base/ErrnoText.h"
#include "base/FileReplace.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Expects a mode taken without following links, or a link would show as its target. Replace calls
// it only for files that aren't regular, so the last return covers the kinds not listed.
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

} // namespace

LinuxMetricsTarget::LinuxMetricsTarget(const QString& path, const QString& exporterUser)
    : path_(QFileInfo(path).absoluteFilePath()), exporterUser_(exporterUser) {
    // Taken from the absolute path, so a later change of working directory doesn't move the
    // target.
    const QFileInfo info(path_);
    folder_ = info.absolutePath();
    name_ = info.fileName();
    if (!exporterUser.isEmpty()) {
        struct passwd pw {};
        struct passwd* found = nullptr;
        char buffer[4096];
        // getpwnam_r also returns 0 when there is no such user and then leaves found null, so both
        // are tested. If the lookup fails, exporterUid_ stays empty and OpenFolder accepts only
        // root and this process's user as owner.
        if (::getpwnam_r(exporterUser.toLocal8Bit().constData(), &pw, buffer, sizeof buffer,
                         &found) == 0 &&
            found != nullptr) {
            exporterUid_ = found->pw_uid;
        }
    }
}

Result<UniqueFd> LinuxMetricsTarget::OpenFolder() const {
    const QByteArray folder = QFile::encodeName(folder_);
    UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        // Kept before lstat, which may overwrite errno.
        const int why = errno;
        struct stat st {};
        if (::lstat(folder.constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
            return Fail(QStringLiteral("the folder %1 is a symbolic link").arg(folder_));
        }
        return Fail(QStringLiteral("the folder %1: %2").arg(folder_, ErrnoText(why)));
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so the answers hold for the folder the caller gets
    // even if the path is renamed meanwhile.
    if (::fstat(fd.get(), &st) != 0) {
        return Fail(QStringLiteral("the folder %1: %2").arg(folder_, ErrnoText(errno)));
    }
    // Anyone who may change the folder may swap what the collector reads; with the sticky bit
    // a file they plant at our name can't be replaced, and its figures outlive the service.
    if ((st.st_mode & S_IWOTH) != 0) {
        // The mask drops the file type bits and the number is printed in octal, padded to four
        // digits: 0777 shows as 0777, a sticky folder as 1777.
        return Fail(QStringLiteral("the folder %1 may be written by anyone (mode %2)")
                        .arg(folder_)
                        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
    }
    if (st.st_uid != 0 && st.st_uid != ::geteuid() &&
        !(exporterUid_ && st.st_uid == *exporterUid_)) {
        return Fail(QStringLiteral("the folder %1 belongs to user %2, neither root nor %3")
                        .arg(folder_)
                        .arg(st.st_uid)
                        .arg(exporterUser_.isEmpty() ? QStringLiteral("this process's user")
                                                     : exporterUser_));
    }
    return fd;
}

Outcome LinuxMetricsTarget::Replace(const QByteArray& content) {
    const Result<UniqueFd> opened = OpenFolder();
    if (!opened) {
        return Fail(opened.Why());
    }
    const UniqueFd& folder = *opened;
    const QByteArray name = QFile::encodeName(name_);
    struct stat st {};
    // A missing file passes, as on the first write. Without AT_SYMLINK_NOFOLLOW a link to a
    // regular file would pass too.
    if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode)) {
        return Fail(QStringLiteral("%1 is %2; it is left as it is").arg(path_, KindOf(st.st_mode)));
    }

    // Readable by the exporter's own user, whatever the umask; the collector skips the
    // temporary name (no .prom).
    ReplaceMode mode;
    mode.fixed = 0644;
    const std::optional<ReplaceFailure> failed = ReplaceInFolder(folder.get(), name, content, mode);
    if (!failed) {
        return {};
    }
    const QString text = ErrnoText(failed->error);
    switch (failed->step) {
    case ReplaceStep::Temporary:
        return Fail(QStringLiteral("no temporary file in %1: %2").arg(folder_, text));
    case ReplaceStep::Mode:
        return Fail(QStringLiteral("cannot set the file's mode: ") + text);
    // Shares the return after the switch.
    case ReplaceStep::Write:
        break;
    case ReplaceStep::Sync:
        return Fail(QStringLiteral("cannot sync %1: %2").arg(folder_, text));
    case ReplaceStep::Rename:
        return Fail(QStringLiteral("cannot rename over %1: %2").arg(path_, text));
    }
    return Fail(QStringLiteral("cannot write %1: %2").arg(folder_, text));
}

int LinuxMetricsTarget::RemoveLeftovers() {
    const Result<UniqueFd> opened = OpenFolder();
    if (!opened) {
        return 0;
    }
    const UniqueFd& folder = *opened;
    // The stream gets a duplicate, so folder stays open for the fstatat and unlinkat calls in the
    // loop.
    const DirStream dir = OpenDirStream(UniqueFd(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0)));
    if (dir == nullptr) {
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        // Decoded only for the comparison; the system calls below use the raw bytes of the entry.
        if (!IsOwnTemporaryName(QFile::decodeName(entry->d_name), name_)) {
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
