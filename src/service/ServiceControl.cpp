#include "service/ServiceControl.h"

#include "core/ControlChannel.h"
#include "core/Log.h"
#include "service/ConsoleCommands.h"

#include <QTimer>

#include <algorithm>

ServiceControl::ServiceControl(Core& core, Clock& clock, ControlChannel& channel,
                               QString settingsFolder, qint64 pid)
    : target_(core, clock, std::move(settingsFolder), pid), channel_(channel) {
    connect(&channel_, &ControlChannel::Asked, this, &ServiceControl::Take);
}

ServiceControl::~ServiceControl() = default;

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
    Next();
}

void ServiceControl::Next() {
    if (current_ || queue_.empty()) {
        return;
    }
    auto [request, args] = queue_.front();
    queue_.pop_front();
    current_ = request;
    run_ = std::make_unique<ConsoleRun>(target_, std::move(args));
    connect(run_.get(), &ConsoleRun::Done, this, &ServiceControl::Answered);
    StartConsoleCommand(*run_);
}

void ServiceControl::Answered(const CommandAnswer& answer) {
    channel_.Answer(*current_, answer.Encode(ControlChannel::kMaxAnswer));
    current_.reset();
    // From the loop: an answer settled inside a core signal lets that signal, and the runner
    // that emitted it, finish first.
    run_.release()->deleteLater();
    QTimer::singleShot(0, this, &ServiceControl::Next);
}
