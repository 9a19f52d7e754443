/*
 * Carries a console command through its waits: a step either starts a wait, which keeps the
 * deadline timer active, or leaves no timer running and thereby ends the command. A signal, a
 * write's answer or the deadline runs the next step, and Done goes out once.
 */
#include "service/ConsoleRun.h"

#include "core/HgError.h"

#include <QPointer>

ConsoleRun::ConsoleRun(ConsoleTarget& target, ServiceArgs args)
    : target_(target), args_(std::move(args)) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        // Moved out first, since EndWait clears timedOut_ and the step may set a new one.
        auto next = std::move(timedOut_);
        EndWait();
        Step(next);
    });
}

ConsoleRun::~ConsoleRun() {
    QObject::disconnect(waiting_);
}

void ConsoleRun::Start(const std::function<void()>& first) {
    Step(first);
}

void ConsoleRun::AwaitWrites(int ms, std::function<void(const QString& error)> then,
                             std::function<void()> timedOut) {
    EndWait();
    const quint64 wait = wait_;
    timedOut_ = std::move(timedOut);
    deadline_.start(ms);
    QPointer<ConsoleRun> self(this);
    target_.AfterWrites([self, wait, then](const QString& error) {
        // A write that outlasted its wait was answered already.
        if (!self || self->wait_ != wait || self->finished_) {
            return;
        }
        self->EndWait();
        self->Step([&] { then(error); });
    });
}

void ConsoleRun::Step(const std::function<void()>& step) {
    try {
        if (step) {
            step();
        }
    } catch (const HgError& e) {
        // With the timer stopped, the test below sees no wait left and finishes the command with
        // the failure.
        EndWait();
        Fail(ServiceExit::kError, e.text);
    }
    if (!finished_ && !deadline_.isActive()) {
        Finish();
    }
}

void ConsoleRun::EndWait() {
    QObject::disconnect(waiting_);
    deadline_.stop();
    then_ = nullptr;
    timedOut_ = nullptr;
    ++wait_;
}

void ConsoleRun::Finish() {
    if (finished_) {
        return;
    }
    EndWait();
    finished_ = true;
    emit Done(answer_);
}
