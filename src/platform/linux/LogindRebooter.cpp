#include "platform/linux/LogindRebooter.h"

#include "platform/linux/LogindBus.h"

#include "log/Log.h"

#include <QDBusError>
#include <QDBusMessage>

namespace {
// logind answers at once (it only queues the reboot job); a hung bus must not hold the
// countdown's last tick for long, as the program ends right after it either way.
constexpr int kCallTimeoutMs = 5000;

QDBusMessage ManagerCall(const char* method) {
    return QDBusMessage::createMethodCall(logind::kService, logind::kPath, logind::kManager,
                                          QLatin1String(method));
}
} // namespace

LogindRebooter::LogindRebooter(QString busAddress)
    : busAddress_(std::move(busAddress)), connectionName_(logind::NewConnectionName()) {}

LogindRebooter::~LogindRebooter() {
    logind::Disconnect(busAddress_, connectionName_);
}

bool LogindRebooter::Reboot() {
    qCInfo(lcAdapters) << "asking logind to reboot";
    QDBusConnection bus = logind::Connect(busAddress_, connectionName_);
    if (!bus.isConnected()) {
        qCWarning(lcAdapters).noquote()
            << "reboot not asked: no system bus -" << bus.lastError().message();
        return false;
    }

    // "no" means logind can't reboot this machine at all, and a request would be refused
    // or, with some managers, silently dropped. "challenge" is left to Reboot itself.
    const QDBusMessage canReboot = bus.call(ManagerCall("CanReboot"), QDBus::Block, kCallTimeoutMs);
    if (canReboot.type() == QDBusMessage::ReplyMessage && !canReboot.arguments().isEmpty() &&
        canReboot.arguments().constFirst().toString() == QLatin1String("no")) {
        qCWarning(lcAdapters) << "reboot not asked: logind's CanReboot says no";
        return false;
    }

    QDBusMessage call = ManagerCall("Reboot");
    call << false;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        qCInfo(lcAdapters) << "logind accepted the reboot";
        return true;
    }
    qCWarning(lcAdapters).noquote()
        << "logind refused the reboot:" << reply.errorName() << "-" << reply.errorMessage();
    return false;
}
