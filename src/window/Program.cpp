#include "window/Program.h"

#include "core/Core.h"
#include "core/Log.h"
#include "window/DevReader.h"
#include "window/ports/Dialogs.h"
#include "window/ErrorGuard.h"
#include "window/Updated.h"
#include "window/tools.h"

#include <QApplication>

int RunProgram(ProgramHooks& hooks) {
    if (!hooks.acquireSingleInstance()) {
        // The running one comes to the front, behind this notice.
        if (hooks.askRunningToShow) {
            hooks.askRunningToShow();
        }
        hooks.dialogs->Info(QCoreApplication::translate("Program", "Программа уже запущена"),
                            QCoreApplication::translate("Program", "Информация"));
        return 0;
    }
    QApplication::setApplicationName(QStringLiteral("HangGuard"));
    // No display name: the window system would add it to every window's caption.
    // Hiding the window to the tray must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    Ports* ports = hooks.makePorts();
    Core core(*ports, ErrorBox(*ports->dialogs), CoreFace::Window());
    // Stopping the loop ends every loop, the modal ones included; the windows go with it. Wired
    // before FormCreate, whose error box may meet a SIGTERM or the tray's close.
    std::function<void()> quitLoop = hooks.quitLoop;
    if (!quitLoop) {
        quitLoop = [] { QCoreApplication::exit(0); };
    }
    QObject::connect(&core, &Core::Terminating, quitLoop);
    TMainForm mainForm(core, *ports);
    THID hid(core, *ports->dialogs);
    mainForm.HID = &hid;
    TTool tool(core, *ports->dialogs, mainForm.CountdownChoiceTexts());
    mainForm.Tool = &tool;
    if (hooks.onShowRequest) {
        hooks.onShowRequest([&mainForm] { mainForm.ShowFromTray(); });
    }
    // A request to end made during start-up ends it here: the loop's quit request doesn't
    // outlive a loop that hasn't started yet.
    if (core.TerminateRequested()) {
        return 0;
    }
    // The loop's start shows the window unless the hidden start ran, also when FormCreate
    // stopped at an error before its visibility step.
    if (mainForm.ShowAtLoopStart()) {
        mainForm.setVisible(true);
    }
    // The first enumeration runs from the event loop, after all three windows exist.
    core.WatchDevices();
    if (hooks.runLoop) {
        hooks.runLoop();
        qCInfo(lcSession) << "HangGuard ended";
    }
    return 0;
}
