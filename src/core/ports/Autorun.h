#pragma once

#include <QString>

// Starts the program at log-on. Errors are swallowed; nothing is reported.
class Autorun {
public:
    virtual ~Autorun() = default;
    // name: the executable's full path cut to 255 characters; the entry runs the whole path.
    virtual void SetAutorun(const QString& name, bool enable) = 0;
};
