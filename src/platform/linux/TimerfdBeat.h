#pragma once

#include "core/Beat.h"
#include "base/UniqueFd.h"

#include <QSocketNotifier>
#include <memory>

// The beat on the kernel's timer: a timerfd armed on absolute CLOCK_MONOTONIC deadlines with
// the period as its interval, so every deadline is the previous one plus the period, and the
// GUI thread wakes within microseconds of it (no dispatcher rounds a time-out). A late wake
// reads all the expirations it missed and ticks once. Where no timerfd can be made, a Qt
// precise timer ticks instead.
class TimerfdBeat final : public Beat {
    Q_OBJECT
public:
    explicit TimerfdBeat(QObject* parent = nullptr);

    void setInterval(int ms) override;
    int interval() const override { return intervalMs_; }
    void start() override;
    void stop() override;
    bool isActive() const override { return active_; }
    int remainingTime() const override;
    // True while the kernel's timer drives it (false: the Qt timer's fallback).
    bool OnKernelTimer() const { return fd_.valid(); }

private:
    void Arm();
    void Expired();

    UniqueFd fd_;
    // After the descriptor: it goes first.
    std::unique_ptr<QSocketNotifier> notifier_;
    QtBeat fallback_;
    int intervalMs_ = 0;
    bool active_ = false;
};
