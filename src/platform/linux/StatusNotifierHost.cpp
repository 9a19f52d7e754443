/*
 * Asks the session bus whether a tray host is registered and follows the watcher's bus name
 * afterwards. Present() is a blocking one-off question with a yes or no answer. Watch takes such
 * an answer as its starting value and then changes it from ownership signals alone, without asking
 * again.
 */
#include "platform/linux/StatusNotifierHost.h"

#include "core/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace StatusNotifierHost {

bool Present() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Get takes the interface name first and the property second; here the interface has the same
    // name as the bus service.
    get << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Short: a watcher that doesn't answer is no tray to wait for at the start.
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    // The type is tested first because a missing watcher or a time-out gives an error message, not
    // a reply. Get wraps its value in a variant, hence the two steps before toBool(); an argument
    // of another type ends as false.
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
      watcher_(QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus(),
               QDBusServiceWatcher::WatchForOwnerChange),
      present_(presentAtStart) {
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) {
                // The third argument is the new owner: empty when the name was given up, a unique
                // bus name when somebody took it.
                present_ = !owner.isEmpty();
                qCInfo(lcSession) << (present_ ? "the StatusNotifierItem watcher is back"
                                               : "the StatusNotifierItem watcher went away");
            });
}

} // namespace StatusNotifierHost
