/*
 * Polls the tray's availability and acts only when the answer differs from the one kept in
 * available_. The constructor stores the first answer without acting on it, so a tray missing at
 * the start causes nothing until it appears.
 */
#include "window/TrayPresence.h"

#include "core/Log.h"
#include "window/ports/TrayIcon.h"

TrayPresence::TrayPresence(TrayIcon& tray, const Beat* beat, std::function<bool()> windowHidden,
                           std::function<void()> showWindow, QObject* parent)
    : QObject(parent), tray_(tray), windowHidden_(std::move(windowHidden)),
      showWindow_(std::move(showWindow)), timer_(this), available_(tray.Available()) {
    timer_.Follow(beat);
    timer_.setInterval(kLookMs);
    connect(&timer_, &BeatTimer::timeout, this, [this] { Look(); });
    timer_.start();
}

void TrayPresence::Look() {
    const bool available = tray_.Available();
    if (available == available_) {
        return;
    }
    // Stored before either branch acts, so one change is handled once, even if a callback leads to
    // another look.
    available_ = available;
    if (available) {
        qCInfo(lcSession) << "a tray is there again: the icon goes into it";
        tray_.Show();
        return;
    }
    if (windowHidden_()) {
        qCInfo(lcSession) << "the tray went away while the window was hidden in it: the window is "
                             "shown";
        showWindow_();
    } else {
        qCInfo(lcSession) << "the tray went away";
    }
}
