#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

class Dialogs;

// An error that a handler raises and the guard shows; the handler's remaining steps are skipped.
class HgError : public std::runtime_error {
public:
    explicit HgError(const QString& message)
        : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};

// Runs a handler bound to a signal: an escaping error never crosses the event loop, it is shown
// in the standard error box as the message followed by ".".
void Guarded(Dialogs& dialogs, const std::function<void()>& handler);
