// The notification backend against python3-dbusmock's notification daemon on a session bus of the
// test's own, as the desktop's service would take the calls.

#include "platform/linux/session/DBusDesktopNotifier.h"
#include "support/WaitFor.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A session bus of the test's own, and on it (unless told not to) the emulated service.
class NotificationBus {
public:
    ~NotificationBus() {
        for (QProcess* p : {mock_.get(), daemon_.get()}) {
            if (p != nullptr && p->state() != QProcess::NotRunning) {
                p->terminate();
                p->waitForFinished(10000);
            }
        }
    }

    // The bus. Empty when ready, else why not.
    QString Start() {
        if (!dir_.isValid()) {
            return QStringLiteral("no temporary folder");
        }
        daemon_ = std::make_unique<QProcess>();
        daemon_->start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=/usr/share/dbus-1/session.conf"),
                        QStringLiteral("--address=unix:path=") + dir_.filePath("bus"),
                        QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon_->waitForStarted(10000)) {
            return QStringLiteral("dbus-daemon does not start");
        }
        if (!WaitFor([&] { return daemon_->canReadLine(); })) {
            return QStringLiteral("dbus-daemon gave no address");
        }
        address_ = QString::fromUtf8(daemon_->readLine()).trimmed();
        // Read by the framework on the first use of the session bus, which is after this.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        return {};
    }

    // The emulated service on the bus. Empty when ready, else why not.
    QString StartService() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        mock_ = std::make_unique<QProcess>();
        mock_->setProcessEnvironment(env);
        mock_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's interpreter: another python3 on PATH may not see Debian's modules.
        mock_->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                      QStringLiteral("-t"), QStringLiteral("notification_daemon"),
                      QStringLiteral("-l"), LogPath()});
        if (!mock_->waitForStarted(10000)) {
            return QStringLiteral("python3-dbusmock does not start");
        }
        QProcess wait;
        wait.setProcessEnvironment(env);
        wait.start(QStringLiteral("gdbus"), {QStringLiteral("wait"), QStringLiteral("--session"),
                                             QStringLiteral("--timeout"), QStringLiteral("30"),
                                             QStringLiteral("org.freedesktop.Notifications")});
        if (!wait.waitForFinished(40000) || wait.exitCode() != 0) {
            return QStringLiteral("the emulated service did not appear on the bus");
        }
        return {};
    }

    QString LogPath() const { return dir_.filePath(QStringLiteral("notifications.log")); }
    // The Notify calls the service took, one line each.
    QStringList Calls() const {
        QFile f(LogPath());
        QStringList out;
        if (f.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
                if (line.contains(QStringLiteral(" Notify "))) {
                    out << line;
                }
            }
        }
        return out;
    }

private:
    QTemporaryDir dir_;
    QString address_;
    std::unique_ptr<QProcess> daemon_;
    std::unique_ptr<QProcess> mock_;
};

bool HaveTools() {
    return QFile::exists(QStringLiteral("/usr/bin/python3")) &&
           QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) == 0;
}

// One session bus for the program's life (the framework connects to it once): first without the
// service, then with it.
TEST(DesktopNotifications, WithoutTheServiceLoggedOnceThenEachNoticeReachesIt) {
    if (!HaveTools()) {
        GTEST_SKIP() << "python3-dbusmock is not installed (bash scripts/install-deps.sh)";
    }
    NotificationBus bus;
    const QString noBus = bus.Start();
    ASSERT_TRUE(noBus.isEmpty()) << noBus.toStdString();
    {
        SCOPED_TRACE("no service on the bus");
        LogCapture log;
        DBusDesktopNotifier notifier;
        ASSERT_TRUE(notifier.Available());
        QDeadlineTimer quick(5000);
        for (int i = 0; i < 3; ++i) {
            notifier.Notify(QStringLiteral("watchdog"), QStringLiteral("s"), QStringLiteral("b"),
                            DesktopNotifier::Urgency::Normal);
        }
        EXPECT_FALSE(quick.hasExpired()) << "the calls waited for an answer";
        const auto failures = [&] {
            return log.Count(QStringLiteral("hangguard.session"),
                             {QStringLiteral("notification service did not take")});
        };
        ASSERT_TRUE(WaitFor([&] { return failures() > 0; }));
        EXPECT_EQ(failures(), 1);
    }

    const QString noService = bus.StartService();
    ASSERT_TRUE(noService.isEmpty()) << noService.toStdString();
    DBusDesktopNotifier notifier;
    QSignalSpy delivered(&notifier, &DBusDesktopNotifier::Delivered);
    notifier.Notify(QStringLiteral("watchdog"), QStringLiteral("Сторожевой прибор потерян"),
                    QStringLiteral("Проверьте его подключение."),
                    DesktopNotifier::Urgency::Critical);
    ASSERT_TRUE(WaitFor([&] { return bus.Calls().size() == 1; })) << "no Notify reached it";
    const QString first = bus.Calls()[0];
    EXPECT_TRUE(first.contains(QStringLiteral("\"HangGuard\" 0 \"hangguard\"")))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Сторожевой прибор потерян"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("Проверьте его подключение.")))
        << first.toStdString();

    // The service's answer (its id) is in before the next of the kind replaces it.
    ASSERT_TRUE(WaitFor([&] { return delivered.size() == 1; }));
    notifier.Notify(QStringLiteral("countdown"), QStringLiteral("Начат обратный отсчёт"),
                    QStringLiteral("b"), DesktopNotifier::Urgency::Critical);
    ASSERT_TRUE(WaitFor([&] { return delivered.size() == 2; }));
    notifier.Notify(QStringLiteral("watchdog"), QStringLiteral("Сторожевой прибор снова найден"),
                    QStringLiteral("b"), DesktopNotifier::Urgency::Normal);
    ASSERT_TRUE(WaitFor([&] { return bus.Calls().size() == 3; }));
    const QStringList calls = bus.Calls();
    EXPECT_TRUE(calls[1].contains(QStringLiteral("\"HangGuard\" 0 "))) << calls[1].toStdString();
    EXPECT_TRUE(calls[2].contains(QStringLiteral("\"HangGuard\" 1 ")))
        << "replaces the loss's notice (id 1): " << calls[2].toStdString();
}

} // namespace
