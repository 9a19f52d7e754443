#pragma once

// Before the application object: without any display Qt aborts with a core dump and a message
// about reinstalling; the program says what is missing instead and ends with kNoDisplayExit.
namespace DisplayCheck {

constexpr int kNoDisplayExit = 1;

// True when Qt would find nothing to start on: no platform chosen (QT_QPA_PLATFORM, -platform)
// and neither DISPLAY nor WAYLAND_DISPLAY set.
bool NoDisplay(int argc, const char* const* argv);

// Writes the one line that says so to stderr.
void SayNoDisplay();

// While it lives, a display that is named but can't be reached (Qt's fatal error while the
// application object is made) ends the program with kNoDisplayExit and a line of its own, not
// with a core dump.
class StartGuard {
public:
    StartGuard();
    ~StartGuard();
    StartGuard(const StartGuard&) = delete;
    StartGuard& operator=(const StartGuard&) = delete;
};

} // namespace DisplayCheck
