#include "platform/linux/LinuxHealthProbes.h"

#include "core/Log.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <sys/sysinfo.h>

std::optional<QDateTime> LinuxHealthProbes::ModifiedAt(const QString& path, QString* why) {
    // By the system call itself: nothing between the probe and the kernel that a stat hung on
    // a dead server could hold for other threads (an interposed library's path lock).
    struct statx st {};
    if (::syscall(SYS_statx, AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_MTIME, &st) !=
        0) {
        *why = QStringLiteral("%1: %2").arg(path, Log::ErrnoText(errno));
        return std::nullopt;
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(st.stx_mtime.tv_sec) * 1000 +
                                          st.stx_mtime.tv_nsec / 1000000);
}

std::optional<double> LinuxHealthProbes::Load5(QString* why) {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) {
        *why = QStringLiteral("sysinfo: %1").arg(Log::ErrnoText(errno));
        return std::nullopt;
    }
    return double(info.loads[1]) / double(1 << SI_LOAD_SHIFT);
}

std::optional<qint64> LinuxHealthProbes::MemAvailable(QString* why) {
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("/proc/meminfo: %1").arg(file.errorString());
        return std::nullopt;
    }
    // /proc files have no size: read to the end, not by it.
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:")) {
            const QList<QByteArray> words = line.simplified().split(' ');
            bool ok = false;
            const qint64 kib = words.size() >= 2 ? words[1].toLongLong(&ok) : 0;
            if (ok) {
                return kib * 1024;
            }
            break;
        }
    }
    *why = QStringLiteral("/proc/meminfo has no MemAvailable");
    return std::nullopt;
}
