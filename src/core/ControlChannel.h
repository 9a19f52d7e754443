#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <optional>
#include <QObject>
#include <QString>

// The running service's side of the administrator's commands: requests come in as text, each
// is answered once. A request whose asker has gone (or timed out) is forgotten: answering it
// does nothing.
class ControlChannel : public QObject {
    Q_OBJECT
public:
    // The longest request and the longest answer, in bytes.
    static constexpr int kMaxRequest = 512;
    static constexpr int kMaxAnswer = 64 * 1024;

    using QObject::QObject;
    virtual void Answer(quint64 request, const QByteArray& answer) = 0;

signals:
    void Asked(quint64 request, const QByteArray& text);
};

// The command's side: one request to the running service and its answer.
class ControlClient {
public:
    virtual ~ControlClient() = default;
    // The service's answer; none when no service runs (the command then does its work itself).
    // A failure: a service runs but could not be asked, and why; the command must not touch the
    // watchdog itself.
    virtual Result<std::optional<QByteArray>> Ask(const QByteArray& request) = 0;
};
