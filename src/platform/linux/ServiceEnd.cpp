#include "platform/linux/ServiceEnd.h"

#include "core/Log.h"

#include <csignal>

ServiceEnd::ServiceEnd(QString busAddress, QObject* parent)
    : logind_(std::move(busAddress), QStringLiteral("hangguardd")), stop_({SIGTERM, SIGINT}) {
    setParent(parent);
    if (!stop_.Listening()) {
        qCWarning(lcSession).noquote() << "no stop signal handling:" << stop_.Error();
    }
    connect(&stop_, &SignalPipe::Raised, this, [this] {
        if (First()) {
            emit StopRequested();
        }
    });
    connect(&logind_, &LogindShutdownWatch::ShuttingDown, this, [this] {
        if (First()) {
            emit Ending();
        }
    });
    connect(&logind_, &LogindShutdownWatch::InhibitorRefused, this, [](const QString& why) {
        qCWarning(lcSession).noquote() << "no shutdown inhibitor:" << why;
    });
    connect(&logind_, &LogindShutdownWatch::InhibitorSettled, this, &ServiceEnd::InhibitorSettled);
    // At once, not from the event loop: there is no window to show first, and the lock is asked
    // before the service tells systemd it is ready.
    if (!logind_.Start()) {
        qCWarning(lcSession) << "no system bus: a shutdown will look like a plain stop";
    }
}

void ServiceEnd::Release() {
    logind_.Release();
}

bool ServiceEnd::First() {
    if (ended_) {
        return false;
    }
    ended_ = true;
    return true;
}

// Compiled here, as the other session-end backend is, so programs that don't use it don't pull
// it in.
#include "moc_ServiceEnd.cpp"
