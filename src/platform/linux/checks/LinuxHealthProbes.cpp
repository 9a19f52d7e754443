#include "platform/linux/checks/LinuxHealthProbes.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <limits>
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

std::optional<HealthProbes::LoadAverages> LinuxHealthProbes::Loads(QString* why) {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) {
        *why = QStringLiteral("sysinfo: %1").arg(Log::ErrnoText(errno));
        return std::nullopt;
    }
    const auto load = [&](int i) { return double(info.loads[i]) / double(1 << SI_LOAD_SHIFT); };
    return LoadAverages{load(0), load(1), load(2)};
}

namespace {

// A sysfs file's first line; nothing, with why set, when it can't be read.
std::optional<QByteArray> FirstLine(const QString& path, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // sysfs and /run files have no size worth trusting: read a line, not by the size.
    return file.readLine(64).trimmed();
}

std::optional<double> Millidegrees(const QString& path, QString* why) {
    const auto line = FirstLine(path, why);
    if (!line) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 milli = line->toLongLong(&ok);
    if (!ok) {
        *why = QStringLiteral("%1 holds no temperature").arg(path);
        return std::nullopt;
    }
    return double(milli) / 1000.0;
}

} // namespace

std::optional<HealthProbes::Reading> LinuxHealthProbes::Temperature(const QString& sensor,
                                                                    QString* why) {
    if (sensor.startsWith(QLatin1Char('/'))) {
        const auto celsius = Millidegrees(sensor, why);
        return celsius ? std::optional<Reading>(Reading{*celsius, sensor}) : std::nullopt;
    }
    const QString chip = sensor.section(QLatin1Char(' '), 0, 0);
    QString input = sensor.section(QLatin1Char(' '), 1, 1);
    if (!input.endsWith(QLatin1String("_input"))) {
        input += QLatin1String("_input");
    }
    // Every chip of that name counts (a rig's GPUs are alike): the hottest is the reading.
    std::optional<Reading> hottest;
    QString lastWhy;
    const QDir root(hwmonRoot_);
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        const QString folder = root.filePath(entry);
        QString ignored;
        if (FirstLine(folder + QStringLiteral("/name"), &ignored).value_or(QByteArray()) !=
            chip.toUtf8()) {
            continue;
        }
        QString readWhy;
        if (const auto celsius = Millidegrees(folder + QLatin1Char('/') + input, &readWhy)) {
            if (!hottest || *celsius > hottest->celsius) {
                hottest = Reading{*celsius, folder};
            }
        } else {
            lastWhy = readWhy;
        }
    }
    if (!hottest) {
        *why = lastWhy.isEmpty()
                   ? QStringLiteral("no hwmon chip named %1 under %2").arg(chip, hwmonRoot_)
                   : lastWhy;
    }
    return hottest;
}

std::optional<qint64> LinuxHealthProbes::PidfileProcess(const QString& path, QString* why) {
    const auto line = FirstLine(path, why);
    if (!line) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 pid = line->toLongLong(&ok);
    if (!ok || pid <= 1 || pid > std::numeric_limits<pid_t>::max()) {
        *why = QStringLiteral("%1 holds no process id").arg(path);
        return std::nullopt;
    }
    // EPERM: it runs, as a user the unit's capabilities may not signal.
    if (::kill(pid_t(pid), 0) == 0 || errno == EPERM) {
        return pid;
    }
    *why = QStringLiteral("process %1 of %2 doesn't run").arg(pid).arg(path);
    return std::nullopt;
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
