/*
 * Asks the StatusNotifierWatcher on the session bus whether a tray host is registered, and keeps
 * that answer current. Present asks once and blocks; Watch starts from an answer its caller gives
 * and then follows two signals. A change of the service's owner either clears the state or leads
 * to a new question through AskHost, while a host's registration sets it directly. Each of these
 * paths ends in Set.
 */
#include "platform/linux/session/StatusNotifierHost.h"

#include "core/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace StatusNotifierHost {

namespace {

const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// Short: a watcher that doesn't answer is no tray to wait for.
constexpr int kAskMs = 2000;

QDBusMessage HostQuestion() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    // Properties.Get takes an interface and a property name; the interface here is spelled like
    // the service.
    get << kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

} // namespace

bool Present() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    const QDBusMessage reply = bus.call(HostQuestion(), QDBus::Block, kAskMs);
    // Get wraps its value in a variant, hence the unwrapping before toBool. An error or a timeout
    // is no ReplyMessage and counts as no host.
    const bool present = reply.type() == QDBusMessage::ReplyMessage &&
                         !reply.arguments().isEmpty() &&
                         reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
    qCInfo(lcSession) << (present
                              ? "tray: a StatusNotifierItem host (a single click shows or hides)"
                              : "tray: no StatusNotifierItem host (an XEmbed tray or none)");
    return present;
}

Watch::Watch(bool presentAtStart, QObject* parent)
    : QObject(parent),
      watcher_(kWatcher, QDBusConnection::sessionBus(), QDBusServiceWatcher::WatchForOwnerChange),
      present_(presentAtStart) {
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                // An empty new owner means the name has left the bus. A new owner, even one taking
                // over directly from another, may have no host yet, so it is asked.
                if (owner.isEmpty()) {
                    Set(false);
                } else {
                    AskHost();
                }
            });
    // A watcher that is there before its host (Plasma's starts before the panel) says when one
    // comes.
    QDBusConnection::sessionBus().connect(kWatcher, kWatcherPath, kWatcher,
                                          QStringLiteral("StatusNotifierHostRegistered"), this,
                                          SLOT(HostRegistered()));
}

void Watch::HostRegistered() {
    Set(true);
}

void Watch::AskHost() {
    auto* call = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(HostQuestion(), kAskMs), this);
    // The answer arrives through the event loop; an error, including no answer within kAskMs,
    // counts as no host.
    connect(call, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *done;
        Set(!reply.isError() && reply.value().variant().toBool());
    });
}

void Watch::Set(bool present) {
    // A registration signal and an answer can report the same host; only a real change is logged.
    if (present == present_) {
        return;
    }
    present_ = present;
    qCInfo(lcSession) << (present_ ? "a StatusNotifierItem watcher with a host is on the bus"
                                   : "the StatusNotifierItem watcher went away");
}

} // namespace StatusNotifierHost
