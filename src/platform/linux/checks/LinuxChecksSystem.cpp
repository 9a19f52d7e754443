/*
 * Looks up a user in the password database and a program's path in the file system; why is written
 * only when the answer is false.
 */
#include "platform/linux/checks/LinuxChecksSystem.h"

#include "core/Log.h"

#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>

bool LinuxChecksSystem::UserExists(const QString& user, QString* why) {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    const int error =
        ::getpwnam_r(user.toLocal8Bit().constData(), &pw, buffer.data(), buffer.size(), &found);
    // A missing user can come back as 0 with found null, so found decides, not the return value.
    if (found != nullptr) {
        return true;
    }
    *why = error == 0 || error == ENOENT || error == ESRCH
               ? QStringLiteral("no such user")
               : QStringLiteral("not looked up: %1").arg(Log::ErrnoText(error));
    return false;
}

bool LinuxChecksSystem::Runnable(const QString& path, QString* why) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        *why = Log::ErrnoText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = QStringLiteral("not a regular file");
        return false;
    }
    // One execute bit of the three is enough, whoever owns the file: 0644 fails, 0700 passes.
    if ((st.st_mode & 0111) == 0) {
        *why = QStringLiteral("not executable");
        return false;
    }
    return true;
}
