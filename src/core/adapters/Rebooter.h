#pragma once

// Asks the system for a forced reboot; true when the request was accepted or is under way.
class Rebooter {
public:
    virtual ~Rebooter() = default;
    virtual bool Reboot() = 0;
};
