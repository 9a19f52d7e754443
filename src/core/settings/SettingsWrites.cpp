/*
 * Runs the posted jobs one at a time through OffThread, with the Done callbacks kept in the same
 * queue so that each comes after the jobs posted before it. Post and AfterAll append and call
 * Pump, which starts a job only while none is running; Ended records the outcome and calls Pump
 * again, so the queue drains itself. Ended fills firstError_ and the next Done takes it.
 */
#include "core/settings/SettingsWrites.h"

#include "core/Log.h"

SettingsWrites::SettingsWrites(QString what, QObject* parent)
    : QObject(parent), what_(std::move(what)), running_(this, OffThread<bool>::AtEnd::Leave) {
    slow_.setSingleShot(true);
    slow_.setInterval(kSlow);
    connect(&slow_, &QTimer::timeout, this, [this] {
        slowTold_ = true;
        qCWarning(lcSettings).noquote()
            << "a write of" << what_ << "has not finished after" << kSlow.count()
            << "s; the next writes wait for it, the heartbeat does not";
    });
}

SettingsWrites::~SettingsWrites() {
    slow_.stop();
    if (!running_.Running()) {
        // At the end nothing waits on the loop any more: what is left is written here.
        for (auto& entry : queue_) {
            if (auto* job = std::get_if<Job>(&entry)) {
                // Caught job by job: an exception leaving the destructor would end the program,
                // and one refusal must not keep the jobs behind it from running.
                try {
                    (*job)();
                } catch (...) {
                    qCWarning(lcSettings).noquote()
                        << "a write of" << what_
                        << "at the end failed:" << offthread::CurrentErrorText();
                }
            }
        }
        return;
    }
    // Only jobs count: two jobs and one Done left behind the running write give 2.
    qsizetype lost = 0;
    for (const auto& entry : queue_) {
        lost += std::holds_alternative<Job>(entry) ? 1 : 0;
    }
    qCWarning(lcSettings).noquote() << "ending with a write of" << what_ << "unfinished; the"
                                    << lost << "after it are not made";
}

void SettingsWrites::Post(Job job) {
    queue_.emplace_back(std::move(job));
    Pump();
}

void SettingsWrites::AfterAll(Done done) {
    queue_.emplace_back(std::move(done));
    Pump();
}

void SettingsWrites::Pump() {
    while (!running_.Running() && !queue_.empty()) {
        // Taken off the queue before it runs, because a callback may post again and so enter Pump
        // from inside this loop.
        auto entry = std::move(queue_.front());
        queue_.pop_front();
        if (auto* done = std::get_if<Done>(&entry)) {
            // Taking the text also empties it: after a failed job, the first of two Done entries
            // in a row gets the error and the second an empty string.
            const QString error = std::exchange(firstError_, QString());
            (*done)(error);
            continue;
        }
        // Set before Run, since Ended reads the start time and slowTold_.
        started_ = std::chrono::steady_clock::now();
        slowTold_ = false;
        slow_.start();
        running_.Run(
            [job = std::move(std::get<Job>(entry))] {
                job();
                return true;
            },
            [this](Result<bool> result) { Ended(result); }, OffThread<bool>::NoThread::RunHere);
    }
}

void SettingsWrites::Ended(const Result<bool>& result) {
    slow_.stop();
    if (slowTold_) {
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started_);
        qCInfo(lcSettings).noquote()
            << "the slow write of" << what_ << "ended after" << took.count() << "ms";
    }
    if (!result.Ok()) {
        qCWarning(lcSettings).noquote() << "a write of" << what_ << "failed:" << result.Why();
        if (firstError_.isEmpty()) {
            firstError_ = result.Why();
        }
    }
    Pump();
}
