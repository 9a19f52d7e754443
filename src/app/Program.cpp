#include "app/Program.h"

#include "adapters/tools.h"
#include "app/DevReader.h"
#include "app/Dialogs.h"
#include "device/HidController.h"
#include "device/Updated.h"
#include "log/Log.h"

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
    TMainForm mainForm(state, *ports);
    // Stopping the loop ends every loop, the modal ones included; the windows go with it.
    QObject::connect(&mainForm, &TMainForm::Terminating, [] { QCoreApplication::exit(0); });
    THID hid(mainForm);
    state.HID = &hid;
    TTool tool(mainForm);
    state.Tool = &tool;
    // The first enumeration runs from the event loop, after all three windows exist.
    ports->hid->Start();
    if (hooks.runLoop) {
        hooks.runLoop();
        qCInfo(lcSession) << "HangGuard ended";
    }
    return 0;
}
