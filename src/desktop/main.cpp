#include "window/Pictures.h"
#include "window/Program.h"
#include "window/QtDialogs.h"
#include "desktop/RealPlatform.h"
#include "core/Log.h"
#include "window/Translations.h"
#include "platform/linux/session/SessionBusGuard.h"
#include "desktop/CommandLine.h"
#include "platform/linux/session/ShowRequest.h"
#include "platform/linux/session/SingleInstanceLock.h"
#include "platform/linux/process/SchedulerSlice.h"
#include "platform/linux/x11/X11DisplayLoss.h"
#include "desktop/DisplayCheck.h"
#include "platform/linux/process/BrokenPipe.h"
#include "platform/linux/process/JournalStream.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <memory>
#include <optional>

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
    BrokenPipe::Survive();
    Log::SetMessagePattern(JournalStream::IsStderr());
    // Both before the application object: they must work without a display or a session bus.
    if (const auto answered = CommandLine::Answer(argc, argv, stdout))
        return *answered;
    if (DisplayCheck::NoDisplay(argc, argv)) {
        DisplayCheck::SayNoDisplay();
        return DisplayCheck::kNoDisplayExit;
    }
    SessionBusGuard::PreventAutolaunch();
    // This thread feeds the watchdog.
    SchedulerSlice::ForHeartbeat();
    std::optional<DisplayCheck::StartGuard> startGuard(std::in_place);
    QApplication app(argc, argv);
    startGuard.reset();
    // Before the first text is made, the single-instance notice included.
    Translations translations(Translations::UiLanguage());
    QApplication::setWindowIcon(Pictures::ProgramIcon());
    const QString kLockName = QStringLiteral("HangGuard");
    SingleInstanceLock lock(kLockName);
    QtDialogs dialogs;
    std::unique_ptr<RealPlatform> platform;
    // The display going away is a session end: the notice under its conditions, then the end.
    std::optional<X11DisplayLoss> displayLoss;
    if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>()) {
        displayLoss.emplace(x11->connection(), [&] {
            if (platform) {
                platform->sessionEnd.DisplayLost();
            } else {
                qCInfo(lcSession) << "the display connection is lost during the start";
            }
            qCInfo(lcSession) << "HangGuard ended";
        });
    }

    ProgramHooks hooks;
    // Without a safe place for the lock the program runs unguarded, as without a mutex.
    hooks.acquireSingleInstance = [&] {
        return lock.TryAcquire() != SingleInstanceLock::Result::HeldElsewhere;
    };
    hooks.askRunningToShow = [&] { ShowRequestWatch::Ask(lock.Folder(), kLockName); };
    std::unique_ptr<ShowRequestWatch> showRequests;
    hooks.onShowRequest = [&](std::function<void()> show) {
        if (lock.Folder().isEmpty()) {
            return;
        }
        showRequests = std::make_unique<ShowRequestWatch>(lock.Folder(), kLockName);
        QObject::connect(showRequests.get(), &ShowRequestWatch::Requested, showRequests.get(),
                         std::move(show));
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
    showRequests.reset();
    return 0;
}
