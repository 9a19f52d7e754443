#include "platform/linux/ServiceEnd.h"

#include "core/Log.h"
#include "platform/linux/LogindBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kInhibitTimeoutMs = 10000;

std::atomic<int> gStopWriteFd{-1};
struct sigaction gPreviousTerm {};
struct sigaction gPreviousInt {};

void OnStopSignal(int) {
    const int saved = errno;
    const int fd = gStopWriteFd.load();
    if (fd >= 0) {
        const char byte = 'S';
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

ServiceEnd::ServiceEnd(QString busAddress, QObject* parent)
    : busAddress_(std::move(busAddress)), connectionName_(logind::NewConnectionName()) {
    setParent(parent);
    if (::pipe2(signalPipe_, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalNotifier_ = new QSocketNotifier(signalPipe_[0], QSocketNotifier::Read, this);
        connect(signalNotifier_, &QSocketNotifier::activated, this, &ServiceEnd::OnSignalPipe);
        gStopWriteFd.store(signalPipe_[1]);
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, &gPreviousTerm);
        sigaction(SIGINT, &action, &gPreviousInt);
    } else {
        qCWarning(lcSession).noquote() << "no stop signal handling:" << Log::ErrnoText(errno);
    }

    QDBusConnection bus = logind::Connect(busAddress_, connectionName_);
    if (!bus.isConnected()) {
        qCWarning(lcSession) << "no system bus: a shutdown will look like a plain stop";
        return;
    }
    onBus_ =
        bus.connect(logind::kService, logind::kPath, logind::kManager,
                    QStringLiteral("PrepareForShutdown"), this, SLOT(PrepareForShutdown(bool)));
    TakeInhibitor();
}

ServiceEnd::~ServiceEnd() {
    if (signalNotifier_) {
        sigaction(SIGTERM, &gPreviousTerm, nullptr);
        sigaction(SIGINT, &gPreviousInt, nullptr);
        gStopWriteFd.store(-1);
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

void ServiceEnd::TakeInhibitor() {
    QDBusConnection bus = logind::Connect(busAddress_, connectionName_);
    QDBusMessage call = QDBusMessage::createMethodCall(logind::kService, logind::kPath,
                                                       logind::kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown") << QStringLiteral("hangguardd")
         << QStringLiteral("Tell the watchdog the PC is shutting down") << QStringLiteral("delay");
    // Asked without waiting: a slow bus must not hold back the first heartbeat.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kInhibitTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                if (reply.isError()) {
                    qCWarning(lcSession).noquote()
                        << "no shutdown inhibitor:" << reply.error().message();
                } else if (!released_ && inhibitorFd_ < 0) {
                    const QDBusUnixFileDescriptor lock = reply.value();
                    if (lock.isValid()) {
                        inhibitorFd_ = ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                    }
                }
                emit InhibitorSettled();
            });
}

void ServiceEnd::Release() {
    released_ = true;
    if (inhibitorFd_ >= 0) {
        ::close(inhibitorFd_);
        inhibitorFd_ = -1;
    }
}

void ServiceEnd::PrepareForShutdown(bool starting) {
    if (starting && First()) {
        emit Ending();
    }
}

void ServiceEnd::OnSignalPipe() {
    char buffer[64];
    bool any = false;
    while (::read(signalPipe_[0], buffer, sizeof buffer) > 0) {
        any = true;
    }
    if (any && First()) {
        emit StopRequested();
    }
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
