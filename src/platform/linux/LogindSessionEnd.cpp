#include "platform/linux/LogindSessionEnd.h"

#include <QMetaObject>

#include <csignal>

LogindSessionEnd::LogindSessionEnd(QString busAddress, QObject* parent)
    : logind_(std::move(busAddress), QStringLiteral("HangGuard")), term_({SIGTERM}) {
    setParent(parent);
    connect(&term_, &SignalPipe::Raised, this, &LogindSessionEnd::RaiseEnding);
    connect(&logind_, &LogindShutdownWatch::ShuttingDown, this, &LogindSessionEnd::RaiseEnding);
    connect(&logind_, &LogindShutdownWatch::InhibitorSettled, this,
            &LogindSessionEnd::InhibitorSettled);
    // The bus from the first turn of the event loop: connecting takes a few ms that the
    // window's show comes before.
    QMetaObject::invokeMethod(
        this, [this] { logind_.Start(); }, Qt::QueuedConnection);
}

void LogindSessionEnd::Release() {
    logind_.Release();
}

void LogindSessionEnd::CommitDataRequested() {
    RaiseEnding();
}

void LogindSessionEnd::RaiseEnding() {
    if (ended_) {
        return;
    }
    ended_ = true;
    emit Ending();
}

// Compiled here rather than with the library's other meta-objects, so programs that use
// other backends don't pull in the session-end port.
#include "moc_LogindSessionEnd.cpp"
