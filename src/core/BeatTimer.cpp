/*
 * Counts beats down to a tick when the interval allows it, and otherwise lets own_ tick. Arm makes
 * that choice on start, on a new interval and on a new beat; active_ remembers that the timer runs
 * even while own_ is stopped.
 */
#include "core/BeatTimer.h"

BeatTimer::BeatTimer(QObject* parent) : QObject(parent) {
    own_.setTimerType(Qt::PreciseTimer);
    connect(&own_, &QTimer::timeout, this, &BeatTimer::timeout);
}

void BeatTimer::Follow(const Beat* beat) {
    disconnect(beatConnection_);
    beat_ = beat;
    if (beat) {
        beatConnection_ = connect(beat, &Beat::timeout, this, &BeatTimer::OnBeatTick);
    }
    if (active_) {
        Arm();
    }
}

// With a 500 ms beat, 2000 ms gives 4 beats per tick, while 1250 ms gives 0 and needs own_.
int BeatTimer::BeatsPerTick() const {
    const int ms = interval();
    if (!beat_ || beat_->interval() <= 0 || ms <= 0) {
        return 0;
    }
    const int period = beat_->interval();
    return ms % period == 0 ? ms / period : 0;
}

void BeatTimer::setInterval(int ms) {
    // QTimer's own restarts a running timer: stopped first, so only Arm starts it.
    own_.stop();
    own_.setInterval(ms);
    if (active_) {
        Arm();
    }
}

void BeatTimer::start() {
    active_ = true;
    Arm();
}

void BeatTimer::stop() {
    active_ = false;
    own_.stop();
}

void BeatTimer::Arm() {
    if (const int beats = BeatsPerTick(); beats > 0) {
        own_.stop();
        beatsLeft_ = beats;
    } else {
        own_.start();
    }
}

void BeatTimer::OnBeatTick() {
    // The beat stays connected while this timer is stopped or runs on own_, so its ticks must be
    // dropped here.
    if (!OnBeat() || --beatsLeft_ > 0) {
        return;
    }
    // Reloaded before the signal, so a slot that stops or restarts the timer has the last word.
    beatsLeft_ = BeatsPerTick();
    if (beatsLeft_ == 0) {
        // The beat changed its period under us: a timer of its own from now on.
        own_.start();
    }
    emit timeout();
}

int BeatTimer::remainingTime() const {
    if (!active_) {
        return -1;
    }
    if (own_.isActive() || !beat_) {
        return own_.remainingTime();
    }
    const int next = beat_->remainingTime();
    // With 200 ms to the next beat, 3 beats left and a 500 ms period: 200 + 2 * 500 = 1200 ms.
    return next < 0 ? -1 : next + (beatsLeft_ - 1) * beat_->interval();
}
