#pragma once

#include <functional>
#include <thread>

struct xcb_connection_t;

// Qt's X11 backend ends the process (exit status 1) as soon as it finds the connection to the
// display broken: the X server ended or crashed. Nothing of the program would run after that,
// so the watchdog would be left counting without a word. Qt warns once just before it exits:
// the watch notices that warning on the GUI thread, confirms with the connection's own error
// state, and runs `lost` as the exit begins, before any destructor; then the process ends
// with 0, without running destructors under the reader threads that still run.
// Only one instance may exist at a time: it owns the process's message handler while it lives.
class X11DisplayLoss {
public:
    X11DisplayLoss(xcb_connection_t* connection, std::function<void()> lost);
    ~X11DisplayLoss();
    X11DisplayLoss(const X11DisplayLoss&) = delete;
    X11DisplayLoss& operator=(const X11DisplayLoss&) = delete;

    // The connection is broken (for tests and the handler).
    bool Broken() const;

private:
    friend struct X11DisplayLossHandler;
    static void AtExit();

    xcb_connection_t* connection_;
    std::function<void()> lost_;
    std::thread::id guiThread_;
};
