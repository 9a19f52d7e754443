/*
 * Carries out the console's commands inside the running service, one at a time, without blocking
 * its event loop. Take checks a request and queues it, Next starts the one at the front, and
 * Handle passes it to the method that fills answer_. A command that must wait leaves deadline_
 * running, and a device signal, the end of a settings write or the timeout then leads to Done.
 * With no deadline running, Next calls Done itself. Done sends the answer and schedules the next
 * command. current_, answer_, timedOut_ and waiting_ belong to the one command under way, so a new
 * command may start only after Done has cleared current_.
 */
#include "service/ServiceControl.h"

#include "core/Clock.h"
#include "core/ControlChannel.h"
#include "core/Core.h"
#include "core/HgError.h"
#include "core/Log.h"
#include "core/CountdownLengths.h"
#include "core/checks/MaintenanceHold.h"
#include "core/device/HidController.h"
#include "core/device/Protocol.h"
#include "platform/linux/ConfigFolder.h"
#include "service/ChecksControl.h"
#include "service/OneShot.h"
#include "service/StatusReport.h"

#include <QPointer>

#include <algorithm>
#include <memory>

// since_ is read from the clock here, so the start time that status reports is the moment this
// object was made.
ServiceControl::ServiceControl(Core& core, Clock& clock, ControlChannel& channel,
                               QString settingsFolder, qint64 pid)
    : core_(core), clock_(clock), channel_(channel), folder_(std::move(settingsFolder)), pid_(pid),
      since_(clock.Now()) {
    deadline_.setSingleShot(true);
    deadline_.setInterval(OneShot::kWaitMs);
    // The wait is cut off before timedOut_ runs, so a late device signal can't add to an answer
    // that already tells of the timeout. Without a timedOut_ the answer goes out as it stands.
    connect(&deadline_, &QTimer::timeout, this, [this] {
        QObject::disconnect(waiting_);
        if (timedOut_) {
            timedOut_();
        }
        Done();
    });
    connect(&channel_, &ControlChannel::Asked, this, &ServiceControl::Take);
}

// QObject's own destructor would drop the connection too, but only after this class's members are
// gone. Ending it here keeps a device signal from reaching a half-destroyed object.
ServiceControl::~ServiceControl() {
    QObject::disconnect(waiting_);
}

// A request that can't be read, parsed or allowed is answered right here and never queued, so its
// sender doesn't wait behind a command under way. An empty list of words parses as Run and is
// refused with the rest.
void ServiceControl::Take(quint64 request, const QByteArray& text) {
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
    // Parsing alone would not be enough: "status --config /tmp/HG.ini" parses without an error as
    // Status and is refused for its dash.
    if (!command) {
        CommandAnswer a;
        // The text is the parser's own error when there is one. Words that parsed but aren't
        // allowed are quoted back instead.
        a.Fail(ServiceExit::kUsage,
               words ? QStringLiteral("the service takes no such command: %1")
                           .arg(args.error.isEmpty() ? words->join(' ') : args.error)
                     : QStringLiteral("the service could not read the request"));
        channel_.Answer(request, a.Encode(ControlChannel::kMaxAnswer));
        return;
    }
    qCInfo(lcSession).noquote() << "command from the console:" << words->join(' ');
    queue_.emplace_back(request, args);
    // While a command is under way the request just waits in the queue; Done sees to it that Next
    // runs again.
    if (!current_) {
        Next();
    }
}

void ServiceControl::Next() {
    // Both tests are needed because Next is called from two places. A request that arrives after
    // Done but before the scheduled call starts the queue's front at once; the scheduled call then
    // finds a command under way, or perhaps nothing left, and returns.
    if (current_ || queue_.empty()) {
        return;
    }
    // Copied out of the queue, not bound by reference, so that pop_front doesn't destroy what is
    // used below.
    auto [request, args] = queue_.front();
    queue_.pop_front();
    current_ = request;
    // Clears what the former command left, or its output and its timeout text would show up in
    // this answer.
    answer_ = CommandAnswer();
    timedOut_ = nullptr;
    // An HgError thrown while the command is carried out becomes its answer and doesn't travel on
    // into Qt's event loop. The folder is made first for the commands that write settings; when
    // that fails, Handle isn't called and nothing is changed.
    try {
        if (const Outcome folder =
                WritesSettings(args.command) ? ConfigFolder::Ensure(folder_) : Outcome();
            !folder) {
            answer_.Fail(ServiceExit::kError, folder.Why());
        } else {
            Handle(args);
        }
    } catch (const HgError& e) {
        // The error may come after a wait was started. Ending the wait lets the test below see no
        // deadline and send the error at once.
        QObject::disconnect(waiting_);
        deadline_.stop();
        answer_.Fail(ServiceExit::kError, e.text);
    }
    // A running deadline is the sign that the command still waits. If the answer was already sent
    // within Handle, the deadline is stopped too, and this second Done returns at its first test.
    if (!deadline_.isActive()) {
        Done();
    }
}

// Ends the command under way, whichever comes first: the device's signal, the end of the write or
// the timeout. Later calls find current_ empty and do nothing, so a request gets one answer.
void ServiceControl::Done() {
    if (!current_) {
        return;
    }
    deadline_.stop();
    QObject::disconnect(waiting_);
    channel_.Answer(*current_, answer_.Encode(ControlChannel::kMaxAnswer));
    // Cleared after the answer, which needs the request's number, and before Next, which refuses
    // to start while it is set.
    current_.reset();
    // From the loop: an answer settled inside a core signal lets that signal finish first.
    QTimer::singleShot(0, this, &ServiceControl::Next);
}

// Waits for a signal of the device session without blocking. onSignal returns true when the
// command is settled, and false to go on waiting under the same deadline, which is not started
// anew. Callers send their request first and then call this, so it catches only what is emitted
// after the connection is made.
template <typename Signal, typename Slot>
void ServiceControl::Await(Signal signal, Slot onSignal, std::function<void()> timedOut) {
    timedOut_ = std::move(timedOut);
    // The handle is kept so that Done, the timeout and the destructor can end the connection.
    // onSignal is captured by value because it runs after Await has returned.
    waiting_ = connect(&core_.Device(), signal, this, [this, onSignal](auto&&... values) {
        if (onSignal(values...)) {
            Done();
        }
    });
    // The length is passed at each start because deadline_ also times the settings writes, and
    // starting a QTimer with a length replaces its interval.
    deadline_.start(OneShot::kWaitMs);
}

// Sends `said` once the core's settings write has ended, or the write's error in its place. It is
// called after the change was made in the core. The request's number is remembered because the
// callback can come late, when the timeout has answered this command and another one is under way.
void ServiceControl::AnswerAfterWrite(const QString& said) {
    const quint64 request = *current_;
    const QString path = core_.SettingsPath();
    timedOut_ = [this, path] {
        answer_.Fail(ServiceExit::kError,
                     QStringLiteral("the write to %1 has not finished after %2 s: the service "
                                    "holds the change now and writes it when the file system "
                                    "answers")
                         .arg(path)
                         .arg(kWriteWaitMs / 1000));
    };
    // The core holds this callback as a plain function, not as a connection that Qt drops with its
    // receiver, so the guarded pointer is what tells whether this object still exists.
    QPointer<ServiceControl> self(this);
    core_.AfterSettingsWritten([self, request, said](const QString& error) {
        // A write that outlasted its wait was answered already.
        if (!self || self->current_ != request) {
            return;
        }
        if (error.isEmpty()) {
            self->answer_.Out(said);
        } else {
            self->answer_.Fail(ServiceExit::kError, error);
        }
        self->Done();
    });
    // The callback may have run already, inside the call above. Done has then cleared current_,
    // and a deadline started now would run for no command and could cut short the next one.
    if (current_ == request) {
        deadline_.start(kWriteWaitMs);
    }
}

// Waits until the watchdog itself reports the wanted value; read picks the compared value out of a
// reply. Turning the sound on wants 1: a reply with 0 is remembered and the wait goes on, and a
// following 1 gives the done text. If the deadline comes first, a remembered 0 gives "kept its
// sound off" with an error status, and no reply at all gives kNoAnswer.
void ServiceControl::AwaitSetting(const QString& node, std::function<int(bool, int)> read,
                                  int wanted, const QString& done,
                                  std::function<QString(int)> keptText) {
    // A reply already on its way may still tell the former value: the last one counts.
    auto kept = std::make_shared<std::optional<int>>();
    // kept is shared because both callbacks outlive this call: the first records the last
    // differing value and the second reads it at the timeout.
    Await(
        &DeviceSession::SettingsReceived,
        [this, read, wanted, done, kept](bool on, int index, const QString&) {
            const int held = read(on, index);
            if (held != wanted) {
                *kept = held;
                return false;
            }
            answer_.Out(done);
            return true;
        },
        [this, node, kept, keptText] {
            if (!*kept) {
                answer_.Fail(ServiceExit::kNoAnswer,
                             QStringLiteral("the watchdog at %1 did not answer").arg(node));
                return;
            }
            answer_.Fail(ServiceExit::kError, keptText(**kept));
        });
}

// A branch must either fill answer_ before it returns or start a wait through Await or
// AnswerAfterWrite. One that does neither would have Next send an empty answer.
void ServiceControl::Handle(const ServiceArgs& args) {
    switch (args.command) {
    case ServiceArgs::Command::Status:
        // The timeout also calls Status, so a silent watchdog delays the report but doesn't fail
        // it; the report then goes out without the watchdog's settings.
        if (core_.DeviceReady() && !core_.Device().LastSettings()) {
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
        // Counted anew first, so the baseline is what is present now and not an earlier count. The
        // log and the answer read the saved baseline back from the core.
        core_.RecountAdapters();
        core_.SaveBaseline();
        qCInfo(lcAdapters).noquote()
            << "baseline saved by a command:" << core_.Baseline().count << "display adapters";
        AnswerAfterWrite(QStringLiteral("baseline saved: %1 display adapters, %2 (%3)")
                             .arg(core_.Baseline().count)
                             .arg(BaselineDateText(core_.Baseline()), core_.SettingsPath()));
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
    case ServiceArgs::Command::Reload:
        if (checks_ == nullptr) {
            answer_.Fail(ServiceExit::kError, QStringLiteral("this service reads no checks"));
        } else {
            // Reload writes its result into answer_ directly. No deadline is started here, so Next
            // sends that answer as soon as Handle returns.
            checks_->Reload(answer_);
        }
        return;
    default:
        DeviceCommand(args);
        return;
    }
}

// Gathers the facts from the core, the device session, the hold and the checks, and AddStatus puts
// them into the answer. A fact that isn't available keeps its initial value in StatusFacts, so no
// missing part makes the command fail.
void ServiceControl::Status() {
    const DeviceSession& d = core_.Device();
    StatusFacts f;
    f.serviceSince = since_;
    f.servicePid = pid_;
    f.settingsPath = core_.SettingsPath();
    f.watchdogs = d.DeviceNames();
    // ActiveDevice is a pointer and is tested before its node is read. activeRow is the node's
    // place in DeviceNodes, or -1 if it isn't listed.
    if (core_.DeviceReady() && d.ActiveDevice() != nullptr) {
        f.device = d.ActiveDevice()->Node();
        f.activeRow = static_cast<int>(d.DeviceNodes().indexOf(f.device));
    }
    const CoreView view = core_.View();
    // The settings are there only once the watchdog has replied, so answered can stay unset
    // although a device was found.
    if (const auto& settings = view.deviceSettings) {
        f.answered = true;
        f.firmware = Protocol::FirmwareCaption(settings->firmwareVersion);
        f.countdown = settings->countdown;
        f.sound = settings->SoundOn();
    }
    f.resets = d.ResetList();
    f.adapters = core_.AdapterCount();
    f.baseline = core_.Baseline().count;
    f.baselineDate = BaselineDateText(core_.Baseline());
    f.options = core_.CurrentOptions();
    if (view.countdown.shown) {
        f.countdownLeft = view.countdown.timeLeft;
    }
    if (hold_ != nullptr) {
        f.holdEnd = hold_->End();
    }
    if (checks_ != nullptr) {
        checks_->AddTo(f);
    }
    AddStatus(f, answer_);
}

// Sets or releases the hold and is answered at once, with no wait. A length of 0 is the parser's
// form of "hold off".
void ServiceControl::Hold(const ServiceArgs& args) {
    if (hold_ == nullptr) {
        answer_.Fail(ServiceExit::kError, QStringLiteral("this service keeps no hold"));
        return;
    }
    Outcome kept;
    if (args.holdSeconds == 0) {
        kept = hold_->Release();
        answer_.Out(QStringLiteral("maintenance hold: off"));
    } else {
        // The length becomes a fixed end: 30m asked at 14:00:00 is 1800 seconds and holds until
        // 14:30:00.
        const QDateTime end = clock_.Now().addSecs(args.holdSeconds);
        kept = hold_->HoldUntil(end);
        answer_.Out(QStringLiteral("maintenance hold: until %1").arg(end.toString(Qt::ISODate)));
    }
    if (!kept) {
        // It holds in this run; only a restart would forget it.
        qCWarning(lcSession).noquote() << "the hold is not kept across a restart:" << kept.Why();
        // Added with Out and not Fail, so the command still counts as done and this line follows
        // the one that tells the hold's new state.
        answer_.Out(QStringLiteral("(not kept across a restart: %1)").arg(kept.Why()));
    }
}

// Changes the option in the core first and then waits for the write that saves it. The name in the
// log and in the answer is the second word as typed: "set reboot on" is answered with "reboot:
// on".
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
        // The default case is the adapter countdown, the one remaining command that Handle sends
        // here. The parser has checked the range of the minutes before they are turned into the
        // core's choice.
        core_.SetCountdownChoice(
            AdapterCountdown::FromMinutes(args.adapterCountdownMinutes).choice);
        value = QStringLiteral("%1 minutes").arg(args.adapterCountdownMinutes);
        break;
    }
    qCInfo(lcSettings).noquote() << "option set by a command:" << args.words.value(1) << value;
    AnswerAfterWrite(QStringLiteral("%1: %2 (saved in %3; the service holds it now)")
                         .arg(args.words.value(1), value, core_.SettingsPath()));
}

// For the commands that need the watchdog. Without a ready device the answer is kNoWatchdog, and
// no wait is started.
void ServiceControl::DeviceCommand(const ServiceArgs& args) {
    const DeviceSession& d = core_.Device();
    if (!core_.DeviceReady() || d.ActiveDevice() == nullptr) {
        answer_.Fail(ServiceExit::kNoWatchdog, QStringLiteral("no watchdog found"));
        return;
    }
    // Copied, because the texts below are made after this call has returned, when the active
    // device may have changed or gone.
    const QString node = d.ActiveDevice()->Node();
    switch (args.command) {
    case ServiceArgs::Command::SetCountdown: {
        const DeviceCountdown wanted = DeviceCountdown::FromMinutes(args.countdownMinutes);
        core_.SetDeviceCountdown(wanted);
        // The settings are asked for right after the change, so that success rests on the value
        // the watchdog reports and not on the change having been sent.
        core_.AskSettingsNow();
        AwaitSetting(
            node, [](bool, int index) { return index; }, wanted.index,
            QStringLiteral("countdown set to %1 minutes on %2")
                .arg(args.countdownMinutes)
                .arg(node),
            [node](int held) {
                return QStringLiteral("the watchdog at %1 kept its countdown of %2 minutes")
                    .arg(node)
                    .arg(DeviceCountdown{held}.Minutes());
            });
        return;
    }
    case ServiceArgs::Command::SetSound:
        core_.SetSound(args.soundOn);
        core_.AskSettingsNow();
        // The sound is turned into 1 or 0 so that it can share AwaitSetting with the countdown's
        // index; the last function turns it back into on or off for the message.
        AwaitSetting(
            node, [](bool on, int) { return on ? 1 : 0; }, args.soundOn ? 1 : 0,
            QStringLiteral("sound %1 on %2").arg(OnOffWord(args.soundOn), node),
            [node](int held) {
                return QStringLiteral("the watchdog at %1 kept its sound %2")
                    .arg(node, OnOffWord(held == 1));
            });
        return;
    case ServiceArgs::Command::ClearStatistics:
        // The list held goes at once: what the service reports is the cleared list from now on.
        core_.ClearStatistics();
        qCInfo(lcDevice).noquote() << "reset list cleared by a command on" << node;
        // The signal's arrival is enough and its values are not looked at. A timeout gives
        // kNoAnswer, although the service's own list is already empty by then.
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
        // A command with no case of its own in Handle or above is refused with the usage status,
        // so a new Command value needs a case in one of the two.
        answer_.Fail(ServiceExit::kUsage, QStringLiteral("not a command"));
        return;
    }
}
