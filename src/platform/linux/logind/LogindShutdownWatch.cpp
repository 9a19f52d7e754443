#include "platform/linux/logind/LogindShutdownWatch.h"

#include "core/Log.h"
#include "platform/linux/logind/LogindBus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>

#include <fcntl.h>
#include <utility>

namespace {
constexpr int kCallTimeoutMs = 10000;
} // namespace

LogindShutdownWatch::LogindShutdownWatch(QString busAddress, QString who, QObject* parent)
    : QObject(parent), busAddress_(std::move(busAddress)), who_(std::move(who)),
      connectionName_(logind::NewConnectionName()) {}

LogindShutdownWatch::~LogindShutdownWatch() {
    if (onBus_) {
        QDBusConnection bus = logind::Connect(busAddress_, connectionName_);
        bus.disconnect(logind::kService, logind::kPath, logind::kManager,
                       QStringLiteral("PrepareForShutdown"), this, SLOT(PrepareForShutdown(bool)));
        logind::Disconnect(busAddress_, connectionName_);
    }
}

bool LogindShutdownWatch::Start() {
    if (released_) {
        return true; // the end was handled already: nothing to hold back any more
    }
    QDBusConnection bus = logind::Connect(busAddress_, connectionName_);
    if (!bus.isConnected()) {
        return false;
    }
    onBus_ =
        bus.connect(logind::kService, logind::kPath, logind::kManager,
                    QStringLiteral("PrepareForShutdown"), this, SLOT(PrepareForShutdown(bool)));
    TakeInhibitor();
    // After the subscription: a shutdown announced in between is then seen one way or the other.
    CheckShutdownUnderWay();
    return true;
}

void LogindShutdownWatch::TakeInhibitor() {
    QDBusConnection bus = logind::Connect(busAddress_, connectionName_);
    QDBusMessage call = QDBusMessage::createMethodCall(logind::kService, logind::kPath,
                                                       logind::kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("shutdown") << who_
         << QStringLiteral("Tell the watchdog the PC is shutting down") << QStringLiteral("delay");
    // Asked without waiting: neither a window nor the first heartbeat may wait on a slow bus.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
                if (reply.isError()) {
                    emit InhibitorRefused(reply.error().message());
                } else if (!released_ && !inhibitor_.valid()) {
                    // A lock that arrives after Release() is not wanted any more.
                    const QDBusUnixFileDescriptor lock = reply.value();
                    if (lock.isValid()) {
                        inhibitor_.reset(::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0));
                    }
                    if (inhibitor_.valid()) {
                        qCInfo(lcSession) << "logind delay inhibitor taken: a shutdown waits for "
                                             "the watchdog's notice";
                    }
                }
                emit InhibitorSettled();
            });
}

void LogindShutdownWatch::CheckShutdownUnderWay() {
    QDBusConnection bus = logind::Connect(busAddress_, connectionName_);
    QDBusMessage call = QDBusMessage::createMethodCall(
        logind::kService, logind::kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call << QString::fromLatin1(logind::kManager) << QStringLiteral("PreparingForShutdown");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                QDBusPendingReply<QDBusVariant> reply = *finished;
                if (!reply.isError() && reply.value().variant().toBool()) {
                    RaiseShuttingDown();
                }
            });
}

void LogindShutdownWatch::Release() {
    released_ = true;
    inhibitor_.reset();
}

void LogindShutdownWatch::PrepareForShutdown(bool starting) {
    if (starting) {
        RaiseShuttingDown();
    }
}

void LogindShutdownWatch::RaiseShuttingDown() {
    if (std::exchange(raised_, true)) {
        return;
    }
    // What to look for after a reboot: the machine's own shutdown ended the program.
    qCInfo(lcSession) << "logind announces the machine's shutdown";
    emit ShuttingDown();
}

// Compiled here, as the session-end backends are, so programs that don't use it don't pull it
// in.
#include "moc_LogindShutdownWatch.cpp"
