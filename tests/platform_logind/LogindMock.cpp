/*
 * Runs a private dbus-daemon and a Python logind mock as child processes and drives them from
 * outside through short gdbus runs. Start() comes first, since it fills address_, which the mock
 * and the gdbus runs get as their system bus. Gdbus() turns a failed run into nullopt and leaves
 * the reason in error_; the methods built on it pass that on as nullopt, false or -1.
 */
#include "LogindMock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
} // namespace

// The mock goes first, while the bus it is connected to still runs.
LogindMock::~LogindMock() {
    Stop(logind_);
    Stop(daemon_);
}

void LogindMock::Stop(std::unique_ptr<QProcess>& process) {
    if (!process) {
        return;
    }
    // A mock that is still frozen cannot act on SIGTERM, so it runs into the three seconds and is
    // ended by kill(), which works on a stopped process too.
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

bool LogindMock::Start(const QString& parameters, bool withLogind) {
    if (!dir_.isValid()) {
        error_ = "no temporary folder";
        return false;
    }
    daemon_ = std::make_unique<QProcess>();
    daemon_->setProcessChannelMode(QProcess::SeparateChannels);
    // --nofork keeps the daemon as the direct child that Stop() can end; the socket lies in the
    // temporary folder, so parallel runs do not meet.
    daemon_->start("dbus-daemon", {"--config-file=/usr/share/dbus-1/session.conf",
                                   "--address=unix:path=" + dir_.filePath("bus"), "--nofork",
                                   "--print-address=1"});
    if (!daemon_->waitForStarted(5000)) {
        error_ = "dbus-daemon did not start: " + daemon_->errorString();
        return false;
    }
    // A started process need not be listening yet: the printed address is the sign that it is. If
    // none comes in ten seconds, readLine() gives empty text and Start() fails below.
    QDeadlineTimer deadline(10000);
    while (!daemon_->canReadLine() && !deadline.hasExpired()) {
        daemon_->waitForReadyRead(100);
    }
    address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
    if (address_.isEmpty()) {
        error_ =
            "dbus-daemon gave no address: " + QString::fromUtf8(daemon_->readAllStandardError());
        return false;
    }
    if (!withLogind) {
        return true;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    logind_ = std::make_unique<QProcess>();
    logind_->setProcessEnvironment(env);
    // Files rather than pipes: nobody reads the mock's output while a test runs, and a full pipe
    // would block it.
    logind_->setStandardOutputFile(dir_.filePath("mock.out"));
    logind_->setStandardErrorFile(dir_.filePath("mock.err"));
    QStringList args{"-m", "dbusmock", "--system", "-t", "logind"};
    if (!parameters.isEmpty()) {
        args << "-p" << parameters;
    }
    // Debian's interpreter: another python3 on PATH may not see Debian's modules.
    logind_->start("/usr/bin/python3", args);
    if (!logind_->waitForStarted(5000)) {
        error_ = "dbusmock did not start: " + logind_->errorString();
        return false;
    }
    // Waits until the mock owns logind's name, or the first call could come too early. The 20
    // seconds lie within Gdbus()'s own limit of 30. On failure the mock's error output says more
    // than gdbus's, so it replaces that text.
    if (!Gdbus({"wait", "--system", "--timeout", "20", kService})) {
        QFile err(dir_.filePath("mock.err"));
        err.open(QIODevice::ReadOnly);
        error_ = "logind mock did not appear: " + QString::fromUtf8(err.readAll());
        return false;
    }
    return true;
}

// Blocks without turning the test's event loop, so Qt objects in the calling thread handle no
// events meanwhile.
std::optional<QString> LogindMock::Gdbus(const QStringList& args) {
    QProcess gdbus;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", address_);
    gdbus.setProcessEnvironment(env);
    gdbus.start("gdbus", args);
    if (!gdbus.waitForFinished(30000) || gdbus.exitStatus() != QProcess::NormalExit ||
        gdbus.exitCode() != 0) {
        error_ = "gdbus " + args.join(' ') + ": " + QString::fromUtf8(gdbus.readAllStandardError());
        return std::nullopt;
    }
    return QString::fromUtf8(gdbus.readAllStandardOutput());
}

std::optional<QString> LogindMock::Call(const QString& method, const QStringList& args) {
    return Gdbus(QStringList{"call", "--system", "-d", kService, "-o", kPath, "-m", method} + args);
}

std::optional<QString> LogindMock::MethodCalls(const QString& method) {
    return Call("org.freedesktop.DBus.Mock.GetMethodCalls", {method});
}

int LogindMock::CallCount(const QString& method) {
    const std::optional<QString> calls = MethodCalls(method);
    if (!calls) {
        return -1;
    }
    // gdbus names the type of the first call's time stamp only: "(uint64 12, [...]), (13, [...])".
    static const QRegularExpression call(QStringLiteral(R"(\((?:uint64 )?\d+, \[)"));
    // Each match is the head of one recorded call: "(uint64 12, [<false>]), (13, [<false>])" gives
    // 2, and an empty list gives 0.
    int count = 0;
    for (QRegularExpressionMatchIterator it = call.globalMatch(*calls); it.hasNext(); it.next()) {
        ++count;
    }
    return count;
}

bool LogindMock::EmitPrepareForShutdown(bool starting) {
    // The values travel as an array of variants, here with one boolean in it.
    return Call("org.freedesktop.DBus.Mock.EmitSignal",
                {"org.freedesktop.login1.Manager", "PrepareForShutdown", "b",
                 starting ? "[<true>]" : "[<false>]"})
        .has_value();
}

bool LogindMock::SetPreparingForShutdown(bool preparing) {
    // Set takes a single variant, so there are no brackets around it. PrepareForShutdown is not
    // sent by this; a test emits it separately.
    return Call("org.freedesktop.DBus.Properties.Set",
                {"org.freedesktop.login1.Manager", "PreparingForShutdown",
                 preparing ? "<true>" : "<false>"})
        .has_value();
}

int LogindMock::OtherConnections() {
    // With just the mock connected, its name and gdbus's own make 2, and the result is 1.
    const std::optional<QString> names =
        Gdbus({"call", "--system", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
               "-m", "org.freedesktop.DBus.ListNames"});
    if (!names) {
        return -1;
    }
    // Unique names only ("':1.7'"): one per connection, gdbus's own among them.
    return static_cast<int>(names->count(QStringLiteral("':"))) - 1;
}

bool LogindMock::MakeFail(const QString& method, const QString& signature,
                          const QString& errorName) {
    // A line of Python that the mock runs when the method is called. The outer quotes make it one
    // string for gdbus, so the inner ones have to be single.
    const QString code =
        QStringLiteral("\"raise dbus.exceptions.DBusException('refused', name='%1')\"")
            .arg(errorName);
    return Call("org.freedesktop.DBus.Mock.AddMethod",
                {"org.freedesktop.login1.Manager", method, "'" + signature + "'", "''", code})
        .has_value();
}

// Acts on the process and not over the bus. A stopped mock keeps its connection, but calls to it
// get no answer until it is let go.
bool LogindMock::Freeze(bool frozen) {
    if (!logind_ || logind_->state() != QProcess::Running) {
        error_ = "no logind mock running";
        return false;
    }
    return kill(static_cast<pid_t>(logind_->processId()), frozen ? SIGSTOP : SIGCONT) == 0;
}
