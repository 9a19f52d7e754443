#include "platform/linux/LogindSessionEnd.h"

#include "platform/linux/LogindBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QMetaObject>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kInhibitTimeoutMs = 10000;

// The write end of the live instance's self-pipe; the handler may only do async-safe things.
std::atomic<int> gSignalWriteFd{-1};
struct sigaction gPreviousTerm {};

void OnTerm(int) {
    const int saved = errno;
    const int fd = gSignalWriteFd.load();
    if (fd >= 0) {
        const char byte = 'T';
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

LogindSessionEnd::LogindSessionEnd(QString busAddress, QObject* parent)
    : busAddress_(std::move(busAddress)), connectionName_(logind::NewConnectionName()) {
    setParent(parent);

    if (::pipe2(signalPipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalNotifier_ = new QSocketNotifier(signalPipe_[0], QSocketNotifier::Read, this);
        connect(signalNotifier_, &QSocketNotifier::activated, this,
                &LogindSessionEnd::OnSignalPipe);
        gSignalWriteFd.store(signalPipe_[1]);
        struct sigaction action {};
        action.sa_handler = OnTerm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, &gPreviousTerm);
    }

    // The bus from the first turn of the event loop: connecting takes a few ms that the
    // window's show comes before.
    QMetaObject::invokeMethod(this, &LogindSessionEnd::ConnectToLogind, Qt::QueuedConnection);
}

void LogindSessionEnd::ConnectToLogind() {
    if (released_) {
        return; // the end was handled already: nothing to hold back any more
    }
    QDBusConnection bus = logind::Connect(busAddress_, connectionName_);
    if (!bus.isConnected()) {
        return;
    }
    onBus_ =
        bus.connect(logind::kService, logind::kPath, logind::kManager,
                    QStringLiteral("PrepareForShutdown"), this, SLOT(PrepareForShutdown(bool)));
    TakeInhibitor();
    CheckShutdownUnderWay();
}

void LogindSessionEnd::CheckShutdownUnderWay() {
    // A shutdown that began before we listened sent its signal to nobody; logind still says so.
    QDBusConnection bus = logind::Connect(busAddress_, connectionName_);
    QDBusMessage call = QDBusMessage::createMethodCall(
        logind::kService, logind::kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << QString::fromLatin1(logind::kManager) << QStringLiteral("PreparingForShutdown");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kInhibitTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                QDBusPendingReply<QDBusVariant> reply = *finished;
                if (!reply.isError() && reply.value().variant().toBool()) {
                    RaiseEnding();
                }
            });
}

LogindSessionEnd::~LogindSessionEnd() {
    if (signalNotifier_) {
        sigaction(SIGTERM, &gPreviousTerm, nullptr);
        gSignalWriteFd.store(-1);
        delete signalNotifier_;
        ::close(signalPipe_[0]);
        ::close(signalPipe_[1]);
    }
    if (inhibitorFd_ >= 0) {
        ::close(inhibitorFd_);
    }
    if (onBus_) {
        QDBusConnection bus = logind::Connect(busAddress_, connectionName_);
        bus.disconnect(logind::kService, logind::kPath, logind::kManager,
                       QStringLiteral("PrepareForShutdown"), this, SLOT(PrepareForShutdown(bool)));
        logind::Disconnect(busAddress_, connectionName_);
    }
}

void LogindSessionEnd::TakeInhibitor() {
    QDBusConnection bus = logind::Connect(busAddress_, connectionName_);
    QDBusMessage call = QDBusMessage::createMethodCall(logind::kService, logind::kPath,
                                                       logind::kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown") << QStringLiteral("HangGuard")
         << QStringLiteral("Tell the watchdog the PC is shutting down") << QStringLiteral("delay");
    // Asked without waiting: start-up must not hang on a slow bus.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kInhibitTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                // A lock that arrives after Release() is not wanted any more.
                if (!reply.isError() && !released_ && inhibitorFd_ < 0) {
                    const QDBusUnixFileDescriptor lock = reply.value();
                    if (lock.isValid()) {
                        inhibitorFd_ = ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                    }
                }
                emit InhibitorSettled();
            });
}

void LogindSessionEnd::Release() {
    released_ = true;
    if (inhibitorFd_ >= 0) {
        ::close(inhibitorFd_);
        inhibitorFd_ = -1;
    }
}

void LogindSessionEnd::CommitDataRequested() {
    RaiseEnding();
}

void LogindSessionEnd::PrepareForShutdown(bool starting) {
    if (starting) {
        RaiseEnding();
    }
}

void LogindSessionEnd::OnSignalPipe() {
    char buffer[64];
    bool any = false;
    while (::read(signalPipe_[0], buffer, sizeof buffer) > 0) {
        any = true;
    }
    if (any) {
        RaiseEnding();
    }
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
