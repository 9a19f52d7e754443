/*
 * Shows handler errors through Dialogs; the sink holds a reference, so the dialogs must outlive
 * it.
 */
#include "window/ErrorGuard.h"

#include "window/ports/Dialogs.h"

ErrorSink ErrorBox(Dialogs& dialogs) {
    return [&dialogs](const QString& message) { dialogs.Error(message + "."); };
}

void Guarded(Dialogs& dialogs, const std::function<void()>& handler) {
    RunGuarded(ErrorBox(dialogs), handler);
}
