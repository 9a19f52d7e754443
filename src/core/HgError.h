#pragma once

#include <QString>
#include <stdexcept>

// An error that a handler raises and the window's guard shows; the handler's remaining steps
// are skipped.
class HgError : public std::runtime_error {
public:
    explicit HgError(const QString& message)
        : std::runtime_error(message.toStdString()), text(message) {}
    QString text;
};
