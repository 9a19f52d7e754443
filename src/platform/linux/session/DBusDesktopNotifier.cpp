/*
 * Sends notices to the desktop over the session bus and remembers the id answered for each kind.
 * Notify puts the stored id into the call, sends it and returns at once. The reply handler later
 * stores the new id and emits Delivered, so the next notice of that kind can replace this one.
 */
#include "platform/linux/session/DBusDesktopNotifier.h"

#include "core/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

DBusDesktopNotifier::DBusDesktopNotifier() = default;

bool DBusDesktopNotifier::Available() const {
    return QDBusConnection::sessionBus().isConnected();
}

void DBusDesktopNotifier::Notify(const QString& kind, const QString& summary, const QString& body,
                                 Urgency urgency) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    // The notification specification types urgency as a byte; a plain int would travel as another
    // D-Bus type.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(static_cast<uchar>(urgency == Urgency::Critical ? 2 : 1)));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("hangguard"));
    // With no id stored, 0 asks for a new notice. The final -1 leaves the expiry to the service.
    call << QStringLiteral("HangGuard") << ids_.value(kind, 0u) << QStringLiteral("hangguard")
         << summary << body << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, kind, summary](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                if (reply.isError()) {
                    // One warning for the object's life: a desktop without the service would
                    // otherwise log one per notice.
                    if (!failureLogged_) {
                        failureLogged_ = true;
                        qCWarning(lcSession).noquote()
                            << "the desktop's notification service did not take a notice:"
                            << reply.error().name() << reply.error().message();
                    }
                    return;
                }
                ids_.insert(kind, reply.value());
                emit Delivered(kind);
            });
    qCInfo(lcSession).noquote() << "desktop notification:" << summary;
}
