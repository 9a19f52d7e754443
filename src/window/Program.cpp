#include "window/Program.h"

#include "core/Core.h"
#include "core/SharedState.h"
#include "core/device/HidController.h"
#include "window/DevReader.h"
#include "window/Dialogs.h"
#include "window/ErrorGuard.h"
#include "window/Updated.h"
#include "window/tools.h"

#include <QApplication>

int RunProgram(ProgramHooks& hooks) {
    if (!hooks.acquireSingleInstance()) {
        hooks.dialogs->Info(QStringLiteral("Программа уже запущена"), QStringLiteral("Информация"));
        return 0;
    }
    QApplication::setApplicationName(QStringLiteral("HangGuard"));
    QApplication::setApplicationDisplayName(QStringLiteral("HangGuard"));
    // Hiding the window to the tray must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    Ports* ports = hooks.makePorts();
    SharedState state;
    Core core(state, *ports, ErrorBox(*ports->dialogs));
    // Stopping the loop ends every loop, the modal ones included; the windows go with it.
    QObject::connect(&core, &Core::Terminating, [] { QCoreApplication::exit(0); });
    TMainForm mainForm(core, *ports);
    THID hid(core, *ports->dialogs);
    mainForm.HID = &hid;
    TTool tool(core, *ports->dialogs, mainForm.CountdownChoiceTexts());
    mainForm.Tool = &tool;
    // The first enumeration runs from the event loop, after all three windows exist.
    ports->hid->Start();
    if (hooks.runLoop) {
        hooks.runLoop();
    }
    return 0;
}
