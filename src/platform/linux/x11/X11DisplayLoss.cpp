#include "platform/linux/x11/X11DisplayLoss.h"

#include <QtGlobal>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<X11DisplayLoss*> gWatch{nullptr};
QtMessageHandler gPrevious = nullptr;
// Set once the ending has been scheduled for the exit that Qt is about to make.
std::atomic<bool> gScheduled{false};

} // namespace

// The ending can't run inside the handler: Qt prints the messages of a nested handler call raw,
// so its log lines would lose their time and category. Registered now, the function runs first
// when Qt calls exit() right after its warning.
struct X11DisplayLossHandler {
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (gPrevious != nullptr) {
            gPrevious(type, context, text);
        }
        if (type == QtDebugMsg || type == QtInfoMsg) {
            return;
        }
        X11DisplayLoss* watch = gWatch.load();
        if (watch == nullptr || !watch->Broken() || gScheduled.exchange(true)) {
            return;
        }
        std::atexit(&X11DisplayLoss::AtExit);
    }
};

X11DisplayLoss::X11DisplayLoss(xcb_connection_t* connection, std::function<void()> lost)
    : connection_(connection), lost_(std::move(lost)), guiThread_(std::this_thread::get_id()) {
    gPrevious = qInstallMessageHandler(&X11DisplayLossHandler::Handle);
    gWatch.store(this);
}

X11DisplayLoss::~X11DisplayLoss() {
    gWatch.store(nullptr);
    qInstallMessageHandler(gPrevious);
    gPrevious = nullptr;
}

bool X11DisplayLoss::Broken() const {
    // Only on the GUI thread: the ending runs where the program's own code runs.
    return connection_ != nullptr && std::this_thread::get_id() == guiThread_ &&
           xcb_connection_has_error(connection_) != 0;
}

void X11DisplayLoss::AtExit() {
    X11DisplayLoss* watch = gWatch.load();
    if (watch == nullptr) {
        // The program ended on its own after all.
        return;
    }
    if (watch->lost_) {
        watch->lost_();
    }
    std::fflush(nullptr);
    std::_Exit(0);
}
