#include "platform/linux/LinuxHealthProbes.h"

#include "base/ErrnoText.h"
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

Result<QDateTime> LinuxHealthProbes::ModifiedAt(const QString& path) {
    // By the system call itself: nothing between the probe and the kernel that a stat hung on
    // a dead server could hold for other threads (an interposed library's path lock).
    struct statx st {};
    if (::syscall(SYS_statx, AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_MTIME, &st) !=
        0) {
        return Fail(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(st.stx_mtime.tv_sec) * 1000 +
                                          st.stx_mtime.tv_nsec / 1000000);
}

Result<HealthProbes::LoadAverages> LinuxHealthProbes::Loads() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) {
        return Fail(QStringLiteral("sysinfo: %1").arg(ErrnoText(errno)));
    }
    const auto load = [&](int i) { return double(info.loads[i]) / double(1 << SI_LOAD_SHIFT); };
    return LoadAverages{load(0), load(1), load(2)};
}

namespace {

// A sysfs file's first line, or why it can't be read.
Result<QByteArray> FirstLine(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Fail(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    // sysfs and /run files have no size worth trusting: read a line, not by the size.
    return file.readLine(64).trimmed();
}

Result<double> Millidegrees(const QString& path) {
    const Result<QByteArray> line = FirstLine(path);
    if (!line) {
        return Fail(line.Why());
    }
    bool ok = false;
    const qint64 milli = line->toLongLong(&ok);
    if (!ok) {
        return Fail(QStringLiteral("%1 holds no temperature").arg(path));
    }
    return double(milli) / 1000.0;
}

} // namespace

Result<HealthProbes::Reading> LinuxHealthProbes::Temperature(const QString& sensor) {
    if (sensor.startsWith(QLatin1Char('/'))) {
        const Result<double> celsius = Millidegrees(sensor);
        if (!celsius) {
            return Fail(celsius.Why());
        }
        return Reading{*celsius, sensor};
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
        if (FirstLine(folder + QStringLiteral("/name")).Optional().value_or(QByteArray()) !=
            chip.toUtf8()) {
            continue;
        }
        if (const Result<double> celsius = Millidegrees(folder + QLatin1Char('/') + input)) {
            if (!hottest || *celsius > hottest->celsius) {
                hottest = Reading{*celsius, folder};
            }
        } else {
            lastWhy = celsius.Why();
        }
    }
    if (!hottest) {
        return Fail(lastWhy.isEmpty()
                        ? QStringLiteral("no hwmon chip named %1 under %2").arg(chip, hwmonRoot_)
                        : lastWhy);
    }
    return *hottest;
}

Result<qint64> LinuxHealthProbes::PidfileProcess(const QString& path) {
    const Result<QByteArray> line = FirstLine(path);
    if (!line) {
        return Fail(line.Why());
    }
    bool ok = false;
    const qint64 pid = line->toLongLong(&ok);
    if (!ok || pid <= 1 || pid > std::numeric_limits<pid_t>::max()) {
        return Fail(QStringLiteral("%1 holds no process id").arg(path));
    }
    // EPERM: it runs, as a user the unit's capabilities may not signal.
    if (::kill(pid_t(pid), 0) == 0 || errno == EPERM) {
        return pid;
    }
    return Fail(QStringLiteral("process %1 of %2 doesn't run").arg(pid).arg(path));
}

Result<qint64> LinuxHealthProbes::MemAvailable() {
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly)) {
        return Fail(QStringLiteral("/proc/meminfo: %1").arg(file.errorString()));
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
    return Fail(QStringLiteral("/proc/meminfo has no MemAvailable"));
}
