#pragma once

#include "service/CommandAnswer.h"
#include "service/ServiceArgs.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

class ControlChannel;
class Core;
class Clock;
class MaintenanceHold;
class ChecksControl;

// The running service's answers to the console's commands: it is the watchdog's one writer, so
// a command never opens the device beside it (hidraw gives every reader a copy of each report,
// and the service would count the command's records again). `status` is told from what the
// service knows; set, clear-statistics and save-baseline are carried out by its core, and a
// changed option holds at once. One request at a time; each waits at most OneShot::kWaitMs for
// the watchdog, on the event loop, so the heartbeat never waits for it. A command that writes
// HG.ini is answered once the core's write has ended (it runs off the loop), or after
// kWriteWaitMs with the write still under way.
class ServiceControl : public QObject {
    Q_OBJECT
public:
    // Below the console's own wait for an answer.
    static constexpr int kWriteWaitMs = 10000;

    // settingsFolder: as the core's, made when a command writes and it is missing.
    ServiceControl(Core& core, Clock& clock, ControlChannel& channel, QString settingsFolder,
                   qint64 pid);
    ~ServiceControl() override;

    // The hold that `hold` sets and `status` tells; none: `hold` is refused.
    void SetHold(MaintenanceHold* hold) { hold_ = hold; }
    // The checks that `status` tells and `reload` reads again; none: `reload` is refused.
    void SetChecks(ChecksControl* checks) { checks_ = checks; }

private:
    void Take(quint64 request, const QByteArray& text);
    void Next();
    void Handle(const ServiceArgs& args);
    void Status();
    void SetOption(const ServiceArgs& args);
    void Hold(const ServiceArgs& args);
    void DeviceCommand(const ServiceArgs& args);
    void Done();
    // Answers said once the settings writes asked so far have ended, or their error.
    void AnswerAfterWrite(const QString& said);
    // Waits for the core's signal: onSignal returns true when it settled the request; on
    // timeout, timedOut settles it.
    template <typename Signal, typename Slot>
    void Await(Signal signal, Slot onSignal, std::function<void()> timedOut);
    // Waits for the settings reply that holds wanted, as read from (sound, countdown index):
    // answers done, or what the watchdog kept instead, or that it didn't answer.
    void AwaitSetting(const QString& node, std::function<int(bool, int)> read, int wanted,
                      const QString& done, std::function<QString(int)> keptText);

    Core& core_;
    Clock& clock_;
    MaintenanceHold* hold_ = nullptr;
    ChecksControl* checks_ = nullptr;
    ControlChannel& channel_;
    QString folder_;
    qint64 pid_;
    QDateTime since_;
    std::deque<std::pair<quint64, ServiceArgs>> queue_;
    std::optional<quint64> current_;
    CommandAnswer answer_;
    QTimer deadline_;
    QMetaObject::Connection waiting_;
    std::function<void()> timedOut_;
};
