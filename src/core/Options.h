#pragma once

// The user's options as the core holds them, one per HG.ini key that the program acts on. The
// windows show them; a change goes through the core, which writes it at once.
struct Options {
    bool hideAtStart = false;
    bool startAtLogOn = false;
    // The stored "keep the computer switched on" choice. The heartbeat's flag is a fact of its
    // own (Core::KeepComputerOn): set by this choice, and raised by the countdown near
    // its end without changing the choice.
    bool keepComputerOn = false;
    bool watchAdapters = false;
    // Tell the watchdog of an orderly end when the program closes or the machine shuts down.
    bool shutdownNotice = false;
    bool rebootByProgram = false;
    bool useHgInReboot = false;
    bool countAdaptersAtBoot = false;
    // The desktop program tells the desktop's notification service of what it sees.
    bool desktopNotices = true;
    // The adapter-loss countdown's length (see AdapterCountdown); -1 is no choice.
    int countdownChoice = -1;
};
