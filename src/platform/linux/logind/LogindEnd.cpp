#include "platform/linux/logind/LogindEnd.h"

#include <utility>

LogindEnd::LogindEnd(QString busAddress, QString who, std::initializer_list<int> chosenSignals,
                     QObject* parent)
    : logind_(std::move(busAddress), std::move(who)), signals_(chosenSignals) {
    setParent(parent);
    connect(&signals_, &SignalPipe::Raised, this, [this] { End(Cause::Signal); });
    connect(&logind_, &LogindShutdownWatch::ShuttingDown, this, [this] { End(Cause::Shutdown); });
    connect(&logind_, &LogindShutdownWatch::InhibitorSettled, this, &LogindEnd::InhibitorSettled);
}

void LogindEnd::Release() {
    logind_.Release();
}

void LogindEnd::End(Cause cause) {
    if (!std::exchange(ended_, true)) {
        Raise(cause);
    }
}

void LogindEnd::Raise(Cause) {
    emit Ending();
}

// Compiled here, as the session-end backends are, so programs that don't use it don't pull it
// in.
#include "moc_LogindEnd.cpp"
