#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <chrono>
#include <functional>

// The one wait of the tests: runs the calling thread's event loop until pred holds or the cap
// passes; the answer is pred's last. The default cap is generous (a busy 2-core machine under
// ctest -j may be slow); a test passes its own cap only where the wait itself is the point.
inline constexpr std::chrono::milliseconds kWaitCap = std::chrono::seconds(60);

inline bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds cap = kWaitCap) {
    QDeadlineTimer deadline(cap);
    // Wakes the loop when nothing is posted: a pred may look at state another thread sets.
    QTimer wake;
    wake.start(5);
    while (!pred()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}
