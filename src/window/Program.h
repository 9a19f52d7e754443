#pragma once

#include <functional>

class Dialogs;
struct Ports;

// The program start, apart from the real platform so that it can be run with fakes.
struct ProgramHooks {
    // False when another instance of this user's holds the lock.
    std::function<bool()> acquireSingleInstance;
    Dialogs* dialogs = nullptr;
    // A second start asks the running instance to show its window (may be empty).
    std::function<void()> askRunningToShow;
    // Called once the main window exists with what shows it, for the running instance's side of
    // that request (may be empty).
    std::function<void(std::function<void()> show)> onShowRequest;
    // Built only once the program knows it is the only instance.
    std::function<Ports*()> makePorts;
    // Runs the event loop until the program is told to end; tests may stop before it.
    std::function<int()> runLoop;
    // Stops every running loop, the modal ones included; empty means the application's exit.
    // Tests record the request instead, so their own loops keep working.
    std::function<void()> quitLoop;
};

// Exit code 0 on every path.
int RunProgram(ProgramHooks& hooks);
