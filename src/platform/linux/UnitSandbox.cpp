/*
 * Takes the confining settings out of a systemd unit's text and runs a command under them.
 * InstalledUnit() gets the text, Properties() reduces it to "Key=Value" words, and Run() has
 * SystemdRunArgv() build the command line, then forks, executes it and waits. The functions share
 * no state besides the constant key list, so a caller passes each result on to the next.
 */
#include "platform/linux/UnitSandbox.h"

#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// What confines the service; the rest (how it starts, restarts and notifies, its runtime
// folder, which the running service owns) is no part of a probe's run.
const QSet<QString>& SandboxKeys() {
    // A list of what to keep: a [Service] key that is not named here is dropped without a word, so
    // a new confining setting in the unit needs an entry here to reach the probe.
    static const QSet<QString> keys = {
        QStringLiteral("User"),
        QStringLiteral("Group"),
        QStringLiteral("ProtectSystem"),
        QStringLiteral("ProtectHome"),
        QStringLiteral("PrivateTmp"),
        QStringLiteral("PrivateMounts"),
        QStringLiteral("PrivateIPC"),
        QStringLiteral("PrivateDevices"),
        QStringLiteral("PrivateNetwork"),
        QStringLiteral("NoNewPrivileges"),
        QStringLiteral("CapabilityBoundingSet"),
        QStringLiteral("AmbientCapabilities"),
        QStringLiteral("DevicePolicy"),
        QStringLiteral("DeviceAllow"),
        QStringLiteral("ProtectKernelTunables"),
        QStringLiteral("ProtectKernelModules"),
        QStringLiteral("ProtectKernelLogs"),
        QStringLiteral("ProtectControlGroups"),
        QStringLiteral("ProtectClock"),
        QStringLiteral("ProtectHostname"),
        QStringLiteral("ProtectProc"),
        QStringLiteral("ProcSubset"),
        QStringLiteral("SystemCallFilter"),
        QStringLiteral("SystemCallErrorNumber"),
        QStringLiteral("SystemCallArchitectures"),
        QStringLiteral("RestrictNamespaces"),
        QStringLiteral("RestrictRealtime"),
        QStringLiteral("RestrictSUIDSGID"),
        QStringLiteral("MemoryDenyWriteExecute"),
        QStringLiteral("LockPersonality"),
        QStringLiteral("RestrictAddressFamilies"),
        QStringLiteral("IPAddressDeny"),
        QStringLiteral("IPAddressAllow"),
        QStringLiteral("ReadWritePaths"),
        QStringLiteral("ReadOnlyPaths"),
        QStringLiteral("InaccessiblePaths"),
        QStringLiteral("BindPaths"),
        QStringLiteral("BindReadOnlyPaths"),
        QStringLiteral("TemporaryFileSystem"),
        QStringLiteral("Environment"),
    };
    return keys;
}

} // namespace

namespace UnitSandbox {

// Repeated keys are neither merged nor sorted: systemd adds up or replaces settings by their
// order, so a drop-in's line has to stay after the unit's own.
QStringList Properties(const QString& unitText) {
    QStringList out;
    bool inService = false;
    QString pending;
    for (QString line : unitText.split(QLatin1Char('\n'))) {
        // A value continued on the next line ends its line with a backslash.
        if (!pending.isEmpty()) {
            line = pending + line;
            pending.clear();
        }
        if (line.endsWith(QLatin1Char('\\'))) {
            line.chop(1);
            // The space parts the joined words, as systemd does, and keeps pending non-empty even
            // after a line that was only a backslash. "DeviceAllow=/dev/null \" and "rw" become
            // one DeviceAllow line.
            pending = line + QLatin1Char(' ');
            continue;
        }
        const QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char('#')) || t.startsWith(QLatin1Char(';'))) {
            continue;
        }
        if (t.startsWith(QLatin1Char('['))) {
            // Any other header, such as [Unit] or [Install], ends the section; a drop-in's own
            // [Service] header opens it again.
            inService = t == QLatin1String("[Service]");
            continue;
        }
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        // -1 means no equals sign, 0 means no key before it.
        if (!inService || eq <= 0) {
            continue;
        }
        const QString key = t.left(eq).trimmed();
        if (SandboxKeys().contains(key)) {
            // Only the first equals sign splits, so "Environment=A=b" keeps "A=b" as its value. An
            // empty value is passed on too: "CapabilityBoundingSet=" means something to systemd.
            out << key + QLatin1Char('=') + t.mid(eq + 1).trimmed();
        }
    }
    return out;
}

// --wait makes systemd-run stay until the command ends and hand on its exit status, which Run()
// returns; --collect unloads the unit even when it failed, so no failed units pile up.
QStringList SystemdRunArgv(const QStringList& properties, const QStringList& argv) {
    QStringList out = {QStringLiteral("systemd-run"), QStringLiteral("--quiet"),
                       QStringLiteral("--pipe"),      QStringLiteral("--wait"),
                       QStringLiteral("--collect"),   QStringLiteral("--service-type=exec")};
    for (const QString& p : properties) {
        out << QStringLiteral("--property=") + p;
    }
    // Ends systemd-run's own options, so that words of argv starting with a dash go to the
    // command.
    out << QStringLiteral("--");
    out << argv;
    return out;
}

Result<QString> InstalledUnit(const QString& unit) {
    // This folder exists only where systemd is the running init; having its tools installed is not
    // enough.
    if (!QFileInfo::exists(QStringLiteral("/run/systemd/system"))) {
        return Fail(QStringLiteral("systemd doesn't run here"));
    }
    QProcess cat;
    cat.start(QStringLiteral("systemctl"), {QStringLiteral("cat"), QStringLiteral("--"), unit});
    // waitForFinished is also false when systemctl could not be started, or still runs after 10 s;
    // the error text may then be empty.
    if (!cat.waitForFinished(10000) || cat.exitStatus() != QProcess::NormalExit ||
        cat.exitCode() != 0) {
        return Fail(QStringLiteral("systemctl cat %1 failed: %2")
                        .arg(unit, QString::fromLocal8Bit(cat.readAllStandardError()).trimmed()));
    }
    return QString::fromUtf8(cat.readAllStandardOutput());
}

Result<int> Run(const QStringList& properties, const QStringList& argv) {
    const QStringList words = SystemdRunArgv(properties, argv);
    // All strings are stored before any pointer is taken: a growing vector moves its strings, and
    // pointers to short ones would dangle. Both lists are built before the fork, which leaves the
    // child nothing but execvp and _exit.
    std::vector<std::string> storage;
    for (const QString& w : words) {
        storage.push_back(w.toStdString());
    }
    std::vector<char*> raw;
    for (std::string& s : storage) {
        raw.push_back(s.data());
    }
    // execvp finds the end of the arguments by this null.
    raw.push_back(nullptr);
    // Our own stdin, stdout and stderr: --pipe passes them to the unit.
    const pid_t pid = ::fork();
    if (pid < 0) {
        return Fail(QStringLiteral("fork failed"));
    }
    if (pid == 0) {
        ::execvp(raw[0], raw.data());
        ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs; only another error gives up.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return Fail(QStringLiteral("systemd-run was lost"));
        }
    }
    // 127 is what the child above exits with when execvp fails.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        return Fail(QStringLiteral("systemd-run can't be run"));
    }
    // An exit status of 3 comes back as 3; an end by a signal has no exit status and counts as 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace UnitSandbox
