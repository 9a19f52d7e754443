#include "core/settings/FileReplace.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Accessible(const QString& path, int mode) {
    return faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0;
}

// The file that a save really changes: QSaveFile follows a link to its target.
QString Target(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

bool WriteInPlace(const QString& path, const QByteArray& content, QString* reason) {
    // No O_TRUNC: a value of the same length then changes within one block.
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *reason = qt_error_string(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        ok = false;
    }
    const char* p = content.constData();
    qsizetype left = content.size();
    while (ok && left > 0) {
        const ssize_t n = write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        p += n;
        left -= n;
    }
    ok = ok && ftruncate(fd, off_t(content.size())) == 0 && fsync(fd) == 0;
    if (!ok)
        *reason = qt_error_string(errno);
    if (close(fd) != 0 && ok) {
        *reason = qt_error_string(errno);
        ok = false;
    }
    return ok;
}

} // namespace

bool ReplaceFileContent(const QString& path, const QByteArray& content, QString* reason) {
    struct stat old {};
    const bool existed = stat(QFile::encodeName(path).constData(), &old) == 0;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        const QString target = Target(path);
        if (existed && S_ISREG(old.st_mode) &&
            !Accessible(QFileInfo(target).absolutePath(), W_OK | X_OK) && Accessible(target, W_OK))
            return WriteInPlace(target, content, reason);
        *reason = out.errorString();
        return false;
    }
    if (existed) {
        // A save by another user (root through sudo) must not take the file from its owner.
        struct stat now {};
        if (fstat(out.handle(), &now) == 0 &&
            (now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
            fchown(out.handle(), old.st_uid, old.st_gid) != 0) {
            // One who may not give files away keeps at least the group.
            const int keptGroup = fchown(out.handle(), uid_t(-1), old.st_gid);
            Q_UNUSED(keptGroup);
        }
    }
    // flush() is checked on its own: QSaveFile (Qt 6.4) renames the file over the old one even
    // when the data it flushes at commit hit a full disk.
    if (out.write(content) != content.size() || !out.flush()) {
        *reason = out.errorString();
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        *reason = out.errorString();
        return false;
    }
    return true;
}

bool FileWriteAllowed(const QString& path) {
    const QString target = Target(path);
    if (QFileInfo::exists(target))
        return Accessible(target, W_OK);
    return Accessible(QFileInfo(target).absolutePath(), W_OK | X_OK);
}

void RemoveStaleTemporaryFiles(const QString& path) {
    const QFileInfo file(path);
    const QString prefix = file.fileName() + u'.';
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    const QDir folder = file.absoluteDir();
    // No name filter: entryList's wildcards are regular expressions, and this is the only one the
    // start would compile. The names are compared exactly here instead.
    const QStringList names =
        folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::CaseSensitive);
    for (const QString& name : names) {
        const QStringView suffix = QStringView(name).mid(prefix.size());
        if (!name.startsWith(prefix, Qt::CaseSensitive) || suffix.size() != 6)
            continue;
        bool letters = true;
        for (QChar c : suffix)
            letters = letters && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
        const QFileInfo left(folder.filePath(name));
        if (letters && left.isFile() && !left.isSymLink() && left.lastModified() < before)
            QFile::remove(left.filePath());
    }
}
