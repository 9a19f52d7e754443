#pragma once

#include "service/CommandAnswer.h"
#include "service/ConsoleTarget.h"
#include "service/ServiceArgs.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <functional>

// One console command carried out against a target, on the loop: each step either waits for
// one of the target's signals, with a deadline, or ends the command. Beside the service and
// alone alike; Finished comes once, with the answer.
class ConsoleRun : public QObject {
    Q_OBJECT
public:
    // How long a watchdog may take to be found and to answer.
    static constexpr int kWaitMs = 3000;
    // The reset list is complete once no record came for this long.
    static constexpr int kQuietMs = 500;
    // How long an answer waits for its write to HG.ini; below the console's own wait.
    static constexpr int kWriteWaitMs = 10000;

    ConsoleRun(ConsoleTarget& target, ServiceArgs args);
    ~ConsoleRun() override;

    // The first step; the command may have finished when it returns.
    void Start(const std::function<void()>& first);
    bool Finished() const { return finished_; }
    const CommandAnswer& Answer() const { return answer_; }
    CommandAnswer& Answer() { return answer_; }

    // ---- For the command's steps.
    ConsoleTarget& Target() { return target_; }
    const ServiceArgs& Args() const { return args_; }
    void Out(const QString& text) { answer_.Out(text); }
    void Fail(int code, const QString& text) { answer_.Fail(code, text); }
    // Waits at most ms for the target's signal: each emission asks settles, and the first that
    // says so ends the wait and runs then; at the deadline timedOut runs (empty: then). A step
    // that neither waits again nor fails ends the command with the answer so far.
    template <typename Signal, typename Settles>
    void Await(Signal signal, int ms, Settles settles, std::function<void()> then,
               std::function<void()> timedOut = {});
    // Waits at most ms for the writes to HG.ini asked so far, then runs then with the first
    // refusal's text (empty: all wrote), or runs timedOut.
    void AwaitWrites(int ms, std::function<void(const QString& error)> then,
                     std::function<void()> timedOut);

signals:
    void Done(const CommandAnswer& answer);

private:
    // Runs a step: an HgError it throws fails the command with its text.
    void Step(const std::function<void()>& step);
    void EndWait();
    void Finish();

    ConsoleTarget& target_;
    const ServiceArgs args_;
    CommandAnswer answer_;
    QTimer deadline_;
    QMetaObject::Connection waiting_;
    std::function<void()> then_;
    std::function<void()> timedOut_;
    // Counts the waits: a write's answer that outlasted its wait is dropped.
    quint64 wait_ = 0;
    bool finished_ = false;
};

template <typename Signal, typename Settles>
void ConsoleRun::Await(Signal signal, int ms, Settles settles, std::function<void()> then,
                       std::function<void()> timedOut) {
    EndWait();
    then_ = std::move(then);
    timedOut_ = timedOut ? std::move(timedOut) : then_;
    waiting_ = connect(&target_, signal, this, [this, settles](const auto&... values) {
        if (settles(values...)) {
            auto next = std::move(then_);
            EndWait();
            Step(next);
        }
    });
    deadline_.start(ms);
}
