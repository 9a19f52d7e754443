#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <functional>

// Runs the event loop until pred holds or the cap passes (generous: a busy machine under
// ctest -j may be slow); the answer is pred's last.
inline bool WaitFor(const std::function<bool()>& pred,
                    std::chrono::milliseconds cap = std::chrono::seconds(30)) {
    QDeadlineTimer deadline(cap);
    while (!pred()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}
