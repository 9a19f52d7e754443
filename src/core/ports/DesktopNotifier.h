#pragma once

#include <QString>

// The desktop's notification service. A notice of a kind replaces the one of that kind still on
// the screen (the watchdog found again replaces its loss).
class DesktopNotifier {
public:
    enum class Urgency { Normal, Critical };
    virtual ~DesktopNotifier() = default;
    // False where there is no session bus to reach a service on.
    virtual bool Available() const = 0;
    virtual void Notify(const QString& kind, const QString& summary, const QString& body,
                        Urgency urgency) = 0;
};
