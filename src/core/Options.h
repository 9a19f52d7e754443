#pragma once

// The user's options as the core holds them, one per HG.ini key that the program acts on. The
// windows show them; a change goes through the core, which writes it at once.
struct Options {
    bool hideAtStart = false;
    bool startAtLogOn = false;
    // The stored "keep the computer switched on" choice; the heartbeat's flag is
    // SharedState::KeepComputerOn, which the countdown may also raise.
    bool keepComputerOn = false;
    bool watchAdapters = false;
    // Tell the watchdog of an orderly end when the program closes or the machine shuts down.
    bool shutdownNotice = false;
    bool rebootByProgram = false;
    bool useHgInReboot = false;
    bool countAdaptersAtBoot = false;
    // The countdown's length: item i is i + 2 minutes; -1 is no choice.
    int countdownChoice = -1;
};

// The number of countdown choices (2 to 10 minutes).
inline constexpr int kCountdownChoices = 9;
