/*
 * Pairs tray activations into double clicks, remembering the last unpaired press and the last
 * completed pair so that the tray's own report isn't counted twice.
 */
#include "window/TrayClicks.h"

bool TrayClicks::Activated(QSystemTrayIcon::ActivationReason reason, qint64 nowMs, int intervalMs) {
    Button button = None;
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        button = Left;
        break;
    case QSystemTrayIcon::Context:
        button = Right;
        break;
    case QSystemTrayIcon::MiddleClick:
        button = Middle;
        break;
    case QSystemTrayIcon::Unknown:
        return false;
    }
    const bool pendingMatches = pending_ == button && nowMs - pendingAt_ <= intervalMs;
    if (reason == QSystemTrayIcon::DoubleClick && !pendingMatches && done_ == Left &&
        nowMs - doneAt_ <= intervalMs) {
        // The tray's own report of a double click already made of two presses.
        done_ = None;
        return false;
    }
    // With an interval of 400, left presses at 0 and 300 complete here at 300. Clearing the
    // pending press makes a third one at 500 start a new pair.
    if (pendingMatches || reason == QSystemTrayIcon::DoubleClick) {
        pending_ = None;
        done_ = button;
        doneAt_ = nowMs;
        return true;
    }
    pending_ = button;
    pendingAt_ = nowMs;
    return false;
}
