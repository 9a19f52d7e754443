/*
 * Answers whether a user name resolves and whether a path is a regular file with an execute bit,
 * with the reason as text if not.
 */
#include "platform/linux/LinuxChecksSystem.h"

#include "base/ErrnoText.h"
#include "core/Log.h"

#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <vector>

Outcome LinuxChecksSystem::UserExists(const QString& user) {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    const int error =
        ::getpwnam_r(user.toLocal8Bit().constData(), &pw, buffer.data(), buffer.size(), &found);
    if (found != nullptr) {
        return {};
    }
    // getpwnam_r returns its error rather than setting errno; 0 with found still null means the
    // lookup worked and had no match.
    return Fail(error == 0 || error == ENOENT || error == ESRCH
                    ? QStringLiteral("no such user")
                    : QStringLiteral("not looked up: %1").arg(ErrnoText(error)));
}

Outcome LinuxChecksSystem::Runnable(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return Fail(ErrnoText(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return Fail(QStringLiteral("not a regular file"));
    }
    // One execute bit of the three is enough, whoever will run it: 0644 fails, 0744 passes.
    if ((st.st_mode & 0111) == 0) {
        return Fail(QStringLiteral("not executable"));
    }
    return {};
}
