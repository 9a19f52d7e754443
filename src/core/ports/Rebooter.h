#pragma once

#include <functional>

// Asks the system for a reboot that no program can hold back or question: the programs are ended,
// not asked. True when the request was accepted or is under way.
class Rebooter {
public:
    virtual ~Rebooter() = default;
    virtual bool Reboot() = 0;
    // The same request, with logind's answer given to answered later, on the caller's thread
    // (or at once): a health check's action must know a reboot that will never come.
    virtual void RebootAnswered(std::function<void(bool accepted)> answered) { answered(Reboot()); }
};
