#include "platform/linux/logind/LogindSessionEnd.h"

#include "core/Log.h"

#include <QMetaObject>

#include <csignal>
#include <cstring>

LogindSessionEnd::LogindSessionEnd(QString busAddress, QObject* parent)
    : LogindEnd(std::move(busAddress), QStringLiteral("HangGuard"), {SIGTERM, SIGHUP, SIGINT},
                parent) {
    // A closed terminal (SIGHUP) and Ctrl+C (SIGINT) end the program as the session's SIGTERM
    // does: killed by them, it would leave the watchdog counting without a word.
    connect(&signals_, &SignalPipe::Caught, this, [](int number) {
        const char* name = sigabbrev_np(number);
        qCInfo(lcSession).noquote()
            << QStringLiteral("SIG%1 received: ending as at a session end")
                   .arg(name != nullptr ? QString::fromLatin1(name) : QString::number(number));
    });
    // The bus from the first turn of the event loop: connecting takes a few ms that the
    // window's show comes before.
    QMetaObject::invokeMethod(
        this, [this] { StartLogind(); }, Qt::QueuedConnection);
}

void LogindSessionEnd::CommitDataRequested() {
    End(Cause::Other);
}

void LogindSessionEnd::DisplayLost() {
    qCInfo(lcSession) << "the display connection is lost: ending as at a session end";
    End(Cause::Other);
}

// Compiled here rather than with the library's other meta-objects, so programs that use
// other backends don't pull in the session-end port.
#include "moc_LogindSessionEnd.cpp"
