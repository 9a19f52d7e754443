/*
 * Decides from the environment and the arguments whether a display is named at all, and covers the
 * case where one is named but start-up still fails. For the second, StartGuard puts OnStartMessage
 * in front of the previous Qt message handler for as long as it lives and then puts that handler
 * back.
 */
#include "desktop/DisplayCheck.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace DisplayCheck {

namespace {

// A variable that is set but empty counts as not set.
bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

QtMessageHandler gPrevious = nullptr;

void OnStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (gPrevious != nullptr) {
        gPrevious(type, context, text);
    }
    // Qt aborts once the handler returns from a fatal message, so the process has to end in here.
    // _Exit flushes no streams, hence the fflush of all of them before it.
    if (type == QtFatalMsg) {
        std::fputs("hangguard: the display can't be reached; a machine without a desktop runs the "
                   "service hangguardd instead\n",
                   stderr);
        std::fflush(nullptr);
        std::_Exit(kNoDisplayExit);
    }
}

} // namespace

bool NoDisplay(int argc, const char* const* argv) {
    if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) {
        return false;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            return false;
        }
    }
    return true;
}

void SayNoDisplay() {
    std::fputs("hangguard: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); a "
               "machine without a desktop runs the service hangguardd instead\n",
               stderr);
    std::fflush(stderr);
}

StartGuard::StartGuard() {
    // One guard at a time: gPrevious holds a single handler, and a second guard would store
    // OnStartMessage there, which would then call itself.
    gPrevious = qInstallMessageHandler(&OnStartMessage);
}

StartGuard::~StartGuard() {
    qInstallMessageHandler(gPrevious);
    gPrevious = nullptr;
}

} // namespace DisplayCheck
