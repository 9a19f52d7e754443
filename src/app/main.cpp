#include "app/Pictures.h"
#include "app/Program.h"
#include "app/QtDialogs.h"
#include "app/RealPlatform.h"
#include "log/Log.h"
#include "platform/linux/SingleInstanceLock.h"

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

} // namespace

int main(int argc, char** argv) {
    Log::SetMessagePattern();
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
        platform = std::make_unique<RealPlatform>(QCoreApplication::applicationFilePath(),
                                                  SettingsFolder());
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &platform->sessionEnd,
                         [&] { platform->sessionEnd.CommitDataRequested(); });
        return &platform->ports;
    };
    hooks.runLoop = [] { return QApplication::exec(); };
    RunProgram(hooks);
    return 0;
}
