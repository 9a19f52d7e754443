/*
 * Makes sure a folder exists by walking its path from the root, one part at a time. Each part is
 * opened relative to the descriptor of the folder before it, and a missing one is made there, so a
 * parent renamed or swapped meanwhile does not redirect the walk.
 */
#include "platform/linux/ConfigFolder.h"

#include "base/ErrnoText.h"
#include "core/Log.h"
#include "base/UniqueFd.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

} // namespace

namespace ConfigFolder {

Outcome Ensure(const QString& folder) {
    if (!folder.startsWith(QLatin1Char('/'))) {
        return Fail(QStringLiteral("not an absolute path: %1").arg(folder));
    }
    UniqueFd at(::open("/", kDirFlags));
    if (!at.valid()) {
        return Fail(ErrnoText(errno));
    }
    QString walked;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) {
            continue;
        }
        walked += QLatin1Char('/') + part;
        if (part == QLatin1String("..")) {
            return Fail(QStringLiteral("%1: no .. in the settings path").arg(folder));
        }
        const QByteArray name = QFile::encodeName(part);
        bool made = false;
        int next = ::openat(at.get(), name.constData(), kDirFlags | O_NOFOLLOW);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means that someone else made it in between: it is then opened like a folder
            // found there, and its mode is left alone. Under a umask of 077 a folder made here
            // starts as 0700, which the fchmod below turns into 0755.
            made = ::mkdirat(at.get(), name.constData(), 0755) == 0;
            if (!made && errno != EEXIST) {
                return Fail(QStringLiteral("Unable to make the folder %1: %2")
                                .arg(walked, ErrnoText(errno)));
            }
            next = ::openat(at.get(), name.constData(), kDirFlags | O_NOFOLLOW);
        }
        // With O_NOFOLLOW a link fails to open with one of these errors, and so does a plain file;
        // fstatat on the name itself tells which it is.
        if (next < 0 && (errno == ELOOP || errno == ENOTDIR)) {
            struct stat link {};
            if (::fstatat(at.get(), name.constData(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(link.st_mode) && link.st_uid == 0) {
                // Opened again without O_NOFOLLOW, as the link belongs to root. O_DIRECTORY still
                // refuses a target that is no folder.
                next = ::openat(at.get(), name.constData(), kDirFlags);
            } else {
                return Fail(S_ISLNK(link.st_mode)
                                ? QStringLiteral("%1 is a link that root did not make; it is not "
                                                 "followed")
                                      .arg(walked)
                                : QStringLiteral("%1 is not a folder").arg(walked));
            }
        }
        if (next < 0) {
            return Fail(QStringLiteral("%1: %2").arg(walked, ErrnoText(errno)));
        }
        // The folder just opened becomes the parent for the next part.
        at.reset(next);
        // The umask must not make it unreadable for the desktop program's users.
        if (made && ::fchmod(at.get(), 0755) != 0) {
            return Fail(QStringLiteral("%1: %2").arg(walked, ErrnoText(errno)));
        }
    }
    return {};
}

} // namespace ConfigFolder
