#include "platform/linux/LogindRebooter.h"

#include "core/Log.h"
#include "platform/linux/LogindBus.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QtGlobal>

namespace {
// logind answers at once (it only queues the reboot job); a hung bus must not keep the
// ending program alive for long.
constexpr int kCallTimeoutMs = 5000;

QDBusMessage ManagerCall(const char* method) {
    return QDBusMessage::createMethodCall(logind::kService, logind::kPath, logind::kManager,
                                          QLatin1String(method));
}

// Runs on the request's own thread.
bool AskForReboot(const QString& address, const QString& name) {
    QDBusConnection bus = logind::Connect(address, name);
    if (!bus.isConnected()) {
        qCWarning(lcAdapters).noquote()
            << "reboot not asked: no system bus -" << bus.lastError().message();
        return false;
    }
    QDBusMessage call = ManagerCall("Reboot");
    call << false;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage) {
        qCInfo(lcAdapters) << "logind accepted the reboot";
        return true;
    }
    // What logind says it can do explains the refusal; it never stops the request.
    const QDBusMessage can = bus.call(ManagerCall("CanReboot"), QDBus::Block, kCallTimeoutMs);
    const QString canText = can.type() == QDBusMessage::ReplyMessage && !can.arguments().isEmpty()
                                ? can.arguments().constFirst().toString()
                                : QStringLiteral("unknown");
    qCWarning(lcAdapters).noquote() << "logind refused the reboot:" << reply.errorName() << "-"
                                    << reply.errorMessage() << "(CanReboot:" << canText + ")";
    return false;
}
} // namespace

LogindRebooter::LogindRebooter(QString busAddress)
    : busAddress_(std::move(busAddress)), connectionName_(logind::NewConnectionName()) {}

LogindRebooter::~LogindRebooter() {
    (void)answer_.Wait();
    (void)answered_.Wait();
    logind::Disconnect(busAddress_, connectionName_);
}

bool LogindRebooter::Reboot() {
    if (!Answered()) {
        return true;
    }
    qCInfo(lcAdapters) << "asking logind to reboot";
    // Without a thread to be had the request is sent from here: a reboot asked late beats one
    // never asked.
    answer_.Run(
        [address = busAddress_, name = connectionName_] { return AskForReboot(address, name); },
        decltype(answer_)::NoThread::RunHere);
    return true;
}

void LogindRebooter::RebootAnswered(std::function<void(bool accepted)> answered) {
    qCInfo(lcAdapters) << "asking logind to reboot";
    const bool started = answered_.Run(
        [address = busAddress_, name = connectionName_] { return AskForReboot(address, name); },
        [answered](Result<bool> r) { answered(r.Ok() && r.Value()); },
        decltype(answered_)::NoThread::RunHere);
    if (!started) {
        answered(false);
    }
}

bool LogindRebooter::WaitForAnswer() {
    const Result<bool> answer = answer_.Wait();
    return answer.Ok() && answer.Value();
}

bool LogindRebooter::Answered() const {
    return answer_.Done();
}
