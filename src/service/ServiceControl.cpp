#include "service/ServiceControl.h"

#include "core/Clock.h"
#include "core/ControlChannel.h"
#include "core/Core.h"
#include "core/HgError.h"
#include "core/Log.h"
#include "core/SharedState.h"
#include "core/checks/MaintenanceHold.h"
#include "core/device/HidController.h"
#include "core/device/Protocol.h"
#include "platform/linux/ConfigFolder.h"
#include "service/OneShot.h"
#include "service/StatusReport.h"

#include <algorithm>
#include <memory>

ServiceControl::ServiceControl(Core& core, ControlChannel& channel, QString settingsFolder,
                               qint64 pid)
    : core_(core), channel_(channel), folder_(std::move(settingsFolder)), pid_(pid),
      since_(core.ports.clock->Now()) {
    deadline_.setSingleShot(true);
    deadline_.setInterval(OneShot::kWaitMs);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        QObject::disconnect(waiting_);
        if (timedOut_) {
            timedOut_();
        }
        Done();
    });
    connect(&channel_, &ControlChannel::Asked, this, &ServiceControl::Asked);
}

ServiceControl::~ServiceControl() {
    QObject::disconnect(waiting_);
}

void ServiceControl::Asked(quint64 request, const QByteArray& text) {
    const std::optional<QStringList> words = CommandWords(text, ControlChannel::kMaxRequest);
    ServiceArgs args;
    if (words) {
        args = ParseServiceArgs(*words);
    }
    // Only a command's words: options (--config and the like) are the service's own.
    const bool command =
        words && args.error.isEmpty() && args.command != ServiceArgs::Command::Run &&
        args.command != ServiceArgs::Command::Help &&
        args.command != ServiceArgs::Command::Version &&
        std::none_of(words->begin(), words->end(),
                     [](const QString& w) { return w.startsWith(QLatin1Char('-')); });
    if (!command) {
        CommandAnswer a;
        a.Fail(ServiceExit::kUsage,
               words ? QStringLiteral("the service takes no such command: %1")
                           .arg(args.error.isEmpty() ? words->join(' ') : args.error)
                     : QStringLiteral("the service could not read the request"));
        channel_.Answer(request, a.Encode(ControlChannel::kMaxAnswer));
        return;
    }
    qCInfo(lcSession).noquote() << "command from the console:" << words->join(' ');
    queue_.emplace_back(request, args);
    if (!current_) {
        Next();
    }
}

void ServiceControl::Next() {
    if (current_ || queue_.empty()) {
        return;
    }
    auto [request, args] = queue_.front();
    queue_.pop_front();
    current_ = request;
    answer_ = CommandAnswer();
    timedOut_ = nullptr;
    try {
        if (QString why; WritesSettings(args.command) && !ConfigFolder::Ensure(folder_, &why)) {
            answer_.Fail(ServiceExit::kError, why);
        } else {
            Handle(args);
        }
    } catch (const HgError& e) {
        QObject::disconnect(waiting_);
        deadline_.stop();
        answer_.Fail(ServiceExit::kError, e.text);
    }
    if (!deadline_.isActive()) {
        Done();
    }
}

void ServiceControl::Done() {
    if (!current_) {
        return;
    }
    deadline_.stop();
    QObject::disconnect(waiting_);
    channel_.Answer(*current_, answer_.Encode(ControlChannel::kMaxAnswer));
    current_.reset();
    // From the loop: an answer settled inside a core signal lets that signal finish first.
    QTimer::singleShot(0, this, &ServiceControl::Next);
}

template <typename Signal, typename Slot>
void ServiceControl::Await(Signal signal, Slot onSignal, std::function<void()> timedOut) {
    timedOut_ = std::move(timedOut);
    waiting_ = connect(&core_.device, signal, this, [this, onSignal](auto&&... values) {
        if (onSignal(values...)) {
            Done();
        }
    });
    deadline_.start();
}

void ServiceControl::Handle(const ServiceArgs& args) {
    switch (args.command) {
    case ServiceArgs::Command::Status:
        if (core_.state.DeviceReady && !core_.device.LastSettings()) {
            // Found a moment ago: its settings reply is on its way.
            Await(
                &DeviceSession::SettingsReceived,
                [this](auto&&...) {
                    Status();
                    return true;
                },
                [this] { Status(); });
        } else {
            Status();
        }
        return;
    case ServiceArgs::Command::SaveBaseline:
        core_.adapters.TakeAdapterCensus();
        core_.adapters.SaveBaseline();
        qCInfo(lcAdapters).noquote()
            << "baseline saved by a command:" << core_.state.SavedAdapterCount
            << "display adapters";
        answer_.Out(QStringLiteral("baseline saved: %1 display adapters, %2 (%3)")
                        .arg(core_.state.SavedAdapterCount)
                        .arg(core_.state.SavedAdapterDate, core_.state.SettingsPath));
        return;
    case ServiceArgs::Command::SetWatchAdapters:
    case ServiceArgs::Command::SetReboot:
    case ServiceArgs::Command::SetUseWatchdogInReboot:
    case ServiceArgs::Command::SetAdapterCountdown:
        SetOption(args);
        return;
    case ServiceArgs::Command::Hold:
        Hold(args);
        return;
    default:
        DeviceCommand(args);
        return;
    }
}

void ServiceControl::Status() {
    const SharedState& s = core_.state;
    const DeviceSession& d = core_.device;
    StatusFacts f;
    f.serviceSince = since_;
    f.servicePid = pid_;
    f.settingsPath = core_.settings.ComputePath();
    f.watchdogs = d.DeviceNames();
    if (s.DeviceReady && d.ActiveDevice != nullptr) {
        f.device = d.ActiveDevice->Node();
        f.activeRow = static_cast<int>(d.DeviceNodes().indexOf(f.device));
    }
    if (const auto& reply = d.LastSettings()) {
        f.answered = true;
        f.firmware = Protocol::FirmwareCaption(reply->firmwareVersion);
        f.countdownIndex = reply->countdownIndex;
        f.sound = reply->soundFlag == 1;
    }
    f.resets = d.ResetList();
    f.adapters = s.AdapterCount;
    f.baseline = s.SavedAdapterCount;
    f.baselineDate = s.SavedAdapterDate;
    f.options = core_.options;
    if (core_.countdown.Shown()) {
        f.countdownLeft = core_.countdown.TimeLeft();
    }
    if (hold_ != nullptr) {
        f.holdEnd = hold_->End();
    }
    AddStatus(f, answer_);
}

void ServiceControl::Hold(const ServiceArgs& args) {
    if (hold_ == nullptr) {
        answer_.Fail(ServiceExit::kError, QStringLiteral("this service keeps no hold"));
        return;
    }
    QString why;
    bool kept = true;
    if (args.holdSeconds == 0) {
        kept = hold_->Release(&why);
        answer_.Out(QStringLiteral("maintenance hold: off"));
    } else {
        const QDateTime end = core_.ports.clock->Now().addSecs(args.holdSeconds);
        kept = hold_->HoldUntil(end, &why);
        answer_.Out(QStringLiteral("maintenance hold: until %1").arg(end.toString(Qt::ISODate)));
    }
    if (!kept) {
        // It holds in this run; only a restart would forget it.
        qCWarning(lcSession).noquote() << "the hold is not kept across a restart:" << why;
        answer_.Out(QStringLiteral("(not kept across a restart: %1)").arg(why));
    }
}

void ServiceControl::SetOption(const ServiceArgs& args) {
    QString value = OnOffWord(args.optionOn);
    switch (args.command) {
    case ServiceArgs::Command::SetWatchAdapters:
        core_.SetWatchAdapters(args.optionOn);
        break;
    case ServiceArgs::Command::SetReboot:
        core_.SetRebootByProgram(args.optionOn);
        break;
    case ServiceArgs::Command::SetUseWatchdogInReboot:
        core_.SetUseHgInReboot(args.optionOn);
        break;
    default:
        core_.SetCountdownChoice(args.adapterCountdownMinutes - kMinAdapterCountdownMinutes);
        value = QStringLiteral("%1 minutes").arg(args.adapterCountdownMinutes);
        break;
    }
    qCInfo(lcSettings).noquote() << "option set by a command:" << args.words.value(1) << value;
    answer_.Out(QStringLiteral("%1: %2 (saved in %3; the service holds it now)")
                    .arg(args.words.value(1), value, core_.state.SettingsPath));
}

void ServiceControl::DeviceCommand(const ServiceArgs& args) {
    SharedState& s = core_.state;
    DeviceSession& d = core_.device;
    if (!s.DeviceReady || d.ActiveDevice == nullptr) {
        answer_.Fail(ServiceExit::kNoWatchdog, QStringLiteral("no watchdog found"));
        return;
    }
    const QString node = d.ActiveDevice->Node();
    auto noAnswer = [this, node] {
        answer_.Fail(ServiceExit::kNoAnswer,
                     QStringLiteral("the watchdog at %1 did not answer").arg(node));
    };
    switch (args.command) {
    case ServiceArgs::Command::SetCountdown: {
        const int index = args.countdownMinutes - 1;
        d.SendCountdown(index);
        s.SettingsRequestDue = true;
        d.SendRequests();
        // A reply already on its way may still tell the former choice: the last one counts.
        auto kept = std::make_shared<std::optional<int>>();
        Await(
            &DeviceSession::SettingsReceived,
            [this, index, node, args, kept](bool, int held, const QString&) {
                if (held != index) {
                    *kept = held;
                    return false;
                }
                answer_.Out(QStringLiteral("countdown set to %1 minutes on %2")
                                .arg(args.countdownMinutes)
                                .arg(node));
                return true;
            },
            [this, node, kept, noAnswer] {
                if (!*kept) {
                    noAnswer();
                    return;
                }
                answer_.Fail(ServiceExit::kError,
                             QStringLiteral("the watchdog at %1 kept its countdown of %2 minutes")
                                 .arg(node)
                                 .arg(**kept + 1));
            });
        return;
    }
    case ServiceArgs::Command::SetSound: {
        d.SendSound(args.soundOn);
        s.SettingsRequestDue = true;
        d.SendRequests();
        auto kept = std::make_shared<std::optional<bool>>();
        Await(
            &DeviceSession::SettingsReceived,
            [this, node, args, kept](bool on, int, const QString&) {
                if (on != args.soundOn) {
                    *kept = on;
                    return false;
                }
                answer_.Out(QStringLiteral("sound %1 on %2").arg(OnOffWord(on), node));
                return true;
            },
            [this, node, kept, noAnswer] {
                if (!*kept) {
                    noAnswer();
                    return;
                }
                answer_.Fail(ServiceExit::kError,
                             QStringLiteral("the watchdog at %1 kept its sound %2")
                                 .arg(node, OnOffWord(**kept)));
            });
        return;
    }
    case ServiceArgs::Command::ClearStatistics:
        // The list held goes at once: what the service reports is the cleared list from now on.
        d.ClearStatistics();
        qCInfo(lcDevice).noquote() << "reset list cleared by a command on" << node;
        Await(
            &DeviceSession::StatisticsCleared,
            [this, node](auto&&...) {
                answer_.Out(QStringLiteral("reset list cleared on %1").arg(node));
                return true;
            },
            [this, node] {
                answer_.Fail(
                    ServiceExit::kNoAnswer,
                    QStringLiteral("the watchdog at %1 did not confirm the clearing").arg(node));
            });
        return;
    default:
        answer_.Fail(ServiceExit::kUsage, QStringLiteral("not a command"));
        return;
    }
}
