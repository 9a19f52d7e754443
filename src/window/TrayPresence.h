#pragma once

#include "core/BeatTimer.h"

#include <QObject>
#include <functional>

class Beat;
class TrayIcon;

// Follows the desktop's tray while the program runs, looked at every few seconds on the core's
// beat: a tray that goes away while the window is hidden in it brings the window back (else it
// would be out of reach), and one that comes again gets the icon.
class TrayPresence : public QObject {
    Q_OBJECT
public:
    static constexpr int kLookMs = 2000;

    TrayPresence(TrayIcon& tray, const Beat* beat, std::function<bool()> windowHidden,
                 std::function<void()> showWindow, QObject* parent);

    // A look now, as on the timer.
    void Look();

private:
    TrayIcon& tray_;
    std::function<bool()> windowHidden_;
    std::function<void()> showWindow_;
    BeatTimer timer_;
    bool available_;
};
