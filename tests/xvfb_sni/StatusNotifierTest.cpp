// The tray icon in a StatusNotifierItem host (what Plasma and GNOME's AppIndicator extension
// are): a stand-in watcher with a host on a session bus of the test's own, the framework's own
// StatusNotifierItem, and the host's calls on it. Run on Xvfb (the xcb platform's theme is the
// one that uses the bus) under dbus-run-session.

#include "platform/linux/session/StatusNotifierHost.h"
#include "support/WaitFor.h"
#include "window/Pictures.h"
#include "window/QtTrayIcon.h"
#include "window/TrayPresence.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A host's watcher, as another process of the desktop: python3-dbusmock with the watcher's
// property and its registration method. Its log names the items that register.
class MockWatcher {
public:
    ~MockWatcher() { Stop(); }
    // The host's panel ends.
    void Stop() {
        if (mock_.state() != QProcess::NotRunning) {
            mock_.terminate();
            mock_.waitForFinished(10000);
        }
    }
    // Empty when it runs, else why not.
    QString Start() {
        if (!dir_.isValid()) {
            return QStringLiteral("no temporary folder");
        }
        mock_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock_.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("-l"),
                     dir_.filePath(QStringLiteral("watcher.log")), kWatcher,
                     QStringLiteral("/StatusNotifierWatcher"), kWatcher});
        if (!mock_.waitForStarted(10000)) {
            return QStringLiteral("python3-dbusmock does not start");
        }
        if (!Gdbus({QStringLiteral("wait"), QStringLiteral("--session"),
                    QStringLiteral("--timeout"), QStringLiteral("30"), kWatcher})) {
            return QStringLiteral("the watcher did not appear on the bus");
        }
        const QStringList mock = {QStringLiteral("call"), QStringLiteral("--session"),
                                  QStringLiteral("-d"),   kWatcher,
                                  QStringLiteral("-o"),   QStringLiteral("/StatusNotifierWatcher"),
                                  QStringLiteral("-m")};
        if (!Gdbus(mock + QStringList{QStringLiteral("org.freedesktop.DBus.Mock.AddProperty"),
                                      kWatcher, QStringLiteral("IsStatusNotifierHostRegistered"),
                                      QStringLiteral("<true>")}) ||
            !Gdbus(mock + QStringList{QStringLiteral("org.freedesktop.DBus.Mock.AddMethod"),
                                      kWatcher, QStringLiteral("RegisterStatusNotifierItem"),
                                      QStringLiteral("s"), QString(), QString()})) {
            return QStringLiteral("the watcher could not be set up");
        }
        return {};
    }
    // What a watcher says when a host registers with it after it came on the bus.
    bool AnnounceHost() const {
        return Gdbus({QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("-d"),
                      kWatcher, QStringLiteral("-o"), QStringLiteral("/StatusNotifierWatcher"),
                      QStringLiteral("-m"), QStringLiteral("org.freedesktop.DBus.Mock.EmitSignal"),
                      kWatcher, QStringLiteral("StatusNotifierHostRegistered"), QString(),
                      QStringLiteral("[]")});
    }
    // The service names of the items that registered.
    QStringList Items() const {
        QFile f(dir_.filePath(QStringLiteral("watcher.log")));
        QStringList out;
        if (f.open(QIODevice::ReadOnly)) {
            static const QRegularExpression line(
                QStringLiteral("RegisterStatusNotifierItem \"([^\"]+)\""));
            auto it = line.globalMatch(QString::fromUtf8(f.readAll()));
            while (it.hasNext()) {
                out << it.next().captured(1);
            }
        }
        return out;
    }

private:
    static bool Gdbus(const QStringList& args) {
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"), args);
        return gdbus.waitForFinished(40000) && gdbus.exitStatus() == QProcess::NormalExit &&
               gdbus.exitCode() == 0;
    }
    inline static const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QTemporaryDir dir_;
    QProcess mock_;
};

void CallItem(const QString& service, const char* method) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        service, QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.kde.StatusNotifierItem"), QString::fromLatin1(method));
    call << 10 << 10;
    // Not waited for: the item answers from this same thread.
    QDBusConnection::sessionBus().asyncCall(call);
}

TEST(StatusNotifierTray, ASingleActivateShowsOrHidesEachTime) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    }
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) != 0) {
        GTEST_SKIP() << "python3-dbusmock is not installed (bash scripts/install-deps.sh)";
    }
    MockWatcher watcher;
    const QString why = watcher.Start();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    ASSERT_TRUE(StatusNotifierHost::Present());

    StatusNotifierHost::Watch host(true);
    QtTrayIcon tray(Pictures::ProgramIcon(),
                    std::array<QIcon, 2>{Pictures::TrayImage(0), Pictures::TrayImage(1)},
                    StatusNotifierHost::Present(), [&host] { return host.Present(); });
    EXPECT_TRUE(tray.Available());
    QSignalSpy toggles(&tray, &TrayIcon::DoubleClicked);
    tray.Show();
    ASSERT_TRUE(WaitFor([&] { return !watcher.Items().isEmpty(); }))
        << "the icon never registered with the watcher";
    const QString item = watcher.Items().constFirst();

    // Two single clicks well within the double-click interval: two toggles, no double click.
    CallItem(item, "Activate");
    ASSERT_TRUE(WaitFor([&] { return toggles.size() == 1; }));
    CallItem(item, "Activate");
    ASSERT_TRUE(WaitFor([&] { return toggles.size() == 2; }));
    // The middle button's SecondaryActivate alone is no toggle.
    CallItem(item, "SecondaryActivate");
    CallItem(item, "Activate");
    ASSERT_TRUE(WaitFor([&] { return toggles.size() >= 3; }));
    EXPECT_EQ(toggles.size(), 3);

    // The host goes away: the tray is no longer there, heard without asking the bus.
    watcher.Stop();
    ASSERT_TRUE(WaitFor([&] { return !tray.Available(); }));
}

TEST(StatusNotifierTray, WithoutAWatcherThereIsNoHost) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    }
    // The other test's watcher has ended with it.
    ASSERT_TRUE(WaitFor([] { return !StatusNotifierHost::Present(); }));
}

} // namespace

// Off X11 (run on the offscreen platform with a theme that, as Wayland's, asks the bus for a
// host) the framework's first icon settles on whether a host is there for the whole process, so
// this runs in a process of its own, before any icon.
TEST(StatusNotifierLateHost, AHostThatStartsAfterTheProgramGetsTheIcon) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    }
    if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QStringLiteral("import dbusmock")}) != 0) {
        GTEST_SKIP() << "python3-dbusmock is not installed (bash scripts/install-deps.sh)";
    }
    ASSERT_FALSE(StatusNotifierHost::Present());
    StatusNotifierHost::Watch host(false);
    QtTrayIcon tray(
        Pictures::ProgramIcon(),
        std::array<QIcon, 2>{Pictures::TrayImage(0), Pictures::TrayImage(1)}, true,
        [&host] { return host.Present(); }, true);
    bool hidden = true;
    int shown = 0;
    TrayPresence presence(
        tray, nullptr, [&hidden] { return hidden; }, [&shown] { ++shown; }, nullptr);
    tray.SetToolTip(QStringLiteral("Nimbus Desk"));
    tray.Show();
    // No host: no icon, so the framework has not been asked yet, and no tray to hide to.
    EXPECT_FALSE(tray.Available());
    EXPECT_EQ(tray.findChild<QSystemTrayIcon*>(), nullptr);

    MockWatcher watcher;
    const QString why = watcher.Start();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    // The watcher's name came before its host (its property was set after): the host's
    // registration is heard.
    ASSERT_TRUE(watcher.AnnounceHost());
    ASSERT_TRUE(WaitFor([&] {
        presence.Look();
        return !watcher.Items().isEmpty();
    })) << "the icon never registered with a host that came after it";
    EXPECT_TRUE(tray.Available());
    const auto* icon = tray.findChild<QSystemTrayIcon*>();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTip(), QStringLiteral("Nimbus Desk"));

    // The host's panel ends: the window hidden in it comes back.
    watcher.Stop();
    ASSERT_TRUE(WaitFor([&] {
        presence.Look();
        return shown == 1;
    }));
    EXPECT_FALSE(tray.Available());
}
