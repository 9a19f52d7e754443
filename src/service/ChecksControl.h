#pragma once

struct CommandAnswer;
struct StatusFacts;

// The running service's health checks as the console's commands reach them: `status` tells
// them, `reload` reads their file again.
class ChecksControl {
public:
    virtual ~ChecksControl() = default;
    virtual void AddTo(StatusFacts& facts) const = 0;
    virtual void Reload(CommandAnswer& answer) = 0;
};
