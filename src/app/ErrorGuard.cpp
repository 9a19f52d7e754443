/*
 * Runs a handler and turns what it throws into an error box. HgError is caught first because it is
 * also a std::exception.
 */
#include "app/ErrorGuard.h"

#include "app/Dialogs.h"

void Guarded(Dialogs& dialogs, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const HgError& e) {
        dialogs.Error(e.text + ".");
    } catch (const std::exception& e) {
        dialogs.Error(QString::fromUtf8(e.what()) + ".");
    }
}
