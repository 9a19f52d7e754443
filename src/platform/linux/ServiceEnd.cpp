#include "platform/linux/ServiceEnd.h"

#include "core/Log.h"

#include <csignal>

ServiceEnd::ServiceEnd(QString busAddress, QObject* parent)
    : LogindEnd(std::move(busAddress), QStringLiteral("hangguardd"), {SIGTERM, SIGINT}, parent) {
    if (const Outcome listening = signals_.Listening(); !listening) {
        qCWarning(lcSession).noquote() << "no stop signal handling:" << listening.Why();
    }
    connect(&logind_, &LogindShutdownWatch::InhibitorRefused, this, [](const QString& why) {
        qCWarning(lcSession).noquote() << "no shutdown inhibitor:" << why;
    });
    // At once, not from the event loop: there is no window to show first, and the lock is asked
    // before the service tells systemd it is ready.
    if (!StartLogind()) {
        qCWarning(lcSession) << "no system bus: a shutdown will look like a plain stop";
    }
}

void ServiceEnd::Raise(Cause cause) {
    if (cause == Cause::Signal) {
        emit StopRequested();
    } else {
        emit Ending();
    }
}

// Compiled here, as the other session-end backend is, so programs that don't use it don't pull
// it in.
#include "moc_ServiceEnd.cpp"
