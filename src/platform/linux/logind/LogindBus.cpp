/*
 * Opens and closes the D-Bus connection to logind; an empty address picks the process's shared
 * system bus, which Disconnect() leaves open.
 */
#include "platform/linux/logind/LogindBus.h"

#include <QAtomicInt>

namespace logind {

QString NewConnectionName() {
    static QAtomicInt serial;
    // The add returns the value before it, so the first name is hg_logind_0.
    return QStringLiteral("hg_logind_%1").arg(serial.fetchAndAddRelaxed(1));
}

QDBusConnection Connect(const QString& address, const QString& name) {
    if (address.isEmpty()) {
        return QDBusConnection::systemBus();
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
    }
    return bus;
}

void Disconnect(const QString& address, const QString& name) {
    if (!address.isEmpty()) {
        QDBusConnection::disconnectFromBus(name);
    }
}

} // namespace logind
