#include "app/DesktopUrlOpener.h"
#include "app/Pictures.h"
#include "app/Ports.h"
#include "app/Program.h"
#include "app/QtDialogs.h"
#include "app/QtTrayIcon.h"
#include "app/Clock.h"
#include "platform/linux/HidrawController.h"
#include "platform/linux/LinuxIcmpEchoClient.h"
#include "platform/linux/LogindRebooter.h"
#include "platform/linux/LogindSessionEnd.h"
#include "platform/linux/SingleInstanceLock.h"
#include "platform/linux/UdevAdapterSource.h"
#include "platform/linux/UdevDeviceNodeWatcher.h"
#include "platform/linux/XdgAutorun.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <memory>

namespace {

// The folder of HG.ini, with its trailing separator.
QString SettingsFolder() {
#ifdef HG_PACKAGE_BUILD
    // An installed program can't write beside its executable: the user's config folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/HangGuard");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/");
#endif
}

// The real backends, alive until the program ends.
struct RealPlatform {
    SystemClock clock;
    QtDialogs dialogs;
    HidrawController hid;
    std::unique_ptr<XdgAutorun> autorun;
    UdevAdapterSource adapters;
    UdevDeviceNodeWatcher devNodes;
    LogindRebooter rebooter;
    LinuxIcmpEchoClientFactory echo;
    LogindSessionEnd sessionEnd;
    DesktopUrlOpener urls;
    std::unique_ptr<QtTrayIcon> tray;
    Ports ports;

    RealPlatform() {
        const QString exe = QCoreApplication::applicationFilePath();
        autorun = std::make_unique<XdgAutorun>(exe);
        tray = std::make_unique<QtTrayIcon>(
            Pictures::ProgramIcon(),
            std::array<QIcon, 2>{Pictures::TrayImage(0), Pictures::TrayImage(1)});
        ports.clock = &clock;
        ports.dialogs = &dialogs;
        ports.hid = &hid;
        ports.autorun = autorun.get();
        ports.adapters = &adapters;
        ports.devNodes = &devNodes;
        ports.rebooter = &rebooter;
        ports.echo = &echo;
        ports.sessionEnd = &sessionEnd;
        ports.urls = &urls;
        ports.tray = tray.get();
        ports.executablePath = exe;
        ports.settingsFolder = SettingsFolder();
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(Pictures::ProgramIcon());
    SingleInstanceLock lock(QStringLiteral("HangGuard"));
    QtDialogs dialogs;
    std::unique_ptr<RealPlatform> platform;

    ProgramHooks hooks;
    // Without a safe place for the lock the program runs unguarded, as without a mutex.
    hooks.acquireSingleInstance = [&] {
        return lock.TryAcquire() != SingleInstanceLock::Result::HeldElsewhere;
    };
    hooks.dialogs = &dialogs;
    hooks.makePorts = [&] {
        platform = std::make_unique<RealPlatform>();
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &platform->sessionEnd,
                         [&] { platform->sessionEnd.CommitDataRequested(); });
        return &platform->ports;
    };
    hooks.runLoop = [] { return QApplication::exec(); };
    RunProgram(hooks);
    return 0;
}
