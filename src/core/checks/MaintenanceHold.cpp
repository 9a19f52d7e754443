/*
 * Keeps one hold with an end time, stores that end so a restart can take it up, and lets the hold
 * run out by itself. A new hold, or a stored one still to come, sets end_; Measure turns it into a
 * monotonic deadline, and the timer calls Expire until Held turns false. A command or the deadline
 * then clears end_ and the stored value.
 */
#include "core/checks/MaintenanceHold.h"

#include "core/Clock.h"
#include "core/Log.h"

#include <algorithm>

namespace {

// The end is looked at this often.
constexpr int kLookMs = 1000;

} // namespace

MaintenanceHold::MaintenanceHold(HoldStore& store, Clock& clock) : store_(store), clock_(clock) {
    timer_.setInterval(kLookMs);
    connect(&timer_, &QTimer::timeout, this, &MaintenanceHold::Expire);
    if (const auto end = store_.Load()) {
        end_ = QDateTime::fromSecsSinceEpoch(*end);
        // Across a restart only the wall clock links the end written to this run's time.
        Measure();
        if (end_ > clock_.Now()) {
            qCInfo(lcSession).noquote()
                << "maintenance hold kept from before, until" << end_.toString(Qt::ISODate);
            timer_.start();
        } else {
            end_ = QDateTime();
            // A stale end left behind does no harm: it is past at every later start too.
            (void)store_.Save(std::nullopt);
        }
    }
}

void MaintenanceHold::Measure() {
    // Needs end_ set first. With 90 s left and the monotonic clock at 500 s, the deadline is 590
    // s.
    monoEnd_ = clock_.Monotonic() + std::chrono::milliseconds(clock_.Now().msecsTo(end_));
}

bool MaintenanceHold::Held() const {
    return end_.isValid() && clock_.Monotonic() < monoEnd_;
}

std::optional<QDateTime> MaintenanceHold::End() const {
    return Held() ? std::optional<QDateTime>(end_) : std::nullopt;
}

Outcome MaintenanceHold::HoldUntil(const QDateTime& end) {
    end_ = end;
    Measure();
    timer_.start();
    qCWarning(lcSession).noquote() << "maintenance hold until" << end.toString(Qt::ISODate)
                                   << "- no action is taken, the heartbeat goes on";
    emit Changed();
    // Whole seconds are kept, so a hold taken up after a restart can end up to a second earlier.
    return store_.Save(end.toSecsSinceEpoch());
}

Outcome MaintenanceHold::Release() {
    // Read before end_ is cleared, because Held needs a valid end_.
    const bool was = Held();
    end_ = QDateTime();
    timer_.stop();
    if (was) {
        qCInfo(lcSession) << "maintenance hold ended by a command";
        emit Ended();
    }
    emit Changed();
    return store_.Save(std::nullopt);
}

void MaintenanceHold::Expire() {
    if (Held()) {
        return;
    }
    timer_.stop();
    qCInfo(lcSession).noquote() << "maintenance hold ended at" << end_.toString(Qt::ISODate);
    // Cleared after the log line has used it and before the signals, so their receivers find no
    // hold.
    end_ = QDateTime();
    if (const Outcome removed = store_.Save(std::nullopt); !removed) {
        qCWarning(lcSession).noquote() << "the ended hold can't be removed:" << removed.Why();
    }
    emit Ended();
    emit Changed();
}
