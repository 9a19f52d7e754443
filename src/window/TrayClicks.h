#pragma once

#include <QSystemTrayIcon>
#include <QtGlobal>

// Finds double clicks of any mouse button in the tray's activations. The tray reports a double
// click of the left button only; the right and middle buttons come as single presses (Context,
// MiddleClick), so two presses of one button within the double-click interval make one.
class TrayClicks {
public:
    // True when this activation, at nowMs, completes a double click.
    bool Activated(QSystemTrayIcon::ActivationReason reason, qint64 nowMs, int intervalMs);

private:
    enum Button { None, Left, Right, Middle };
    Button pending_ = None;
    qint64 pendingAt_ = 0;
    Button done_ = None;
    qint64 doneAt_ = 0;
};
