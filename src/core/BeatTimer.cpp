#include "core/BeatTimer.h"

BeatTimer::BeatTimer(QObject* parent) : QTimer(parent) {
    setTimerType(Qt::PreciseTimer);
}

void BeatTimer::Follow(const QTimer* beat) {
    disconnect(beatConnection_);
    beat_ = beat;
    if (beat) {
        beatConnection_ = connect(beat, &QTimer::timeout, this, &BeatTimer::OnBeatTick);
    }
    if (active_) {
        Arm();
    }
}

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
    QTimer::stop();
    QTimer::setInterval(ms);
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
    QTimer::stop();
}

void BeatTimer::Arm() {
    if (const int beats = BeatsPerTick(); beats > 0) {
        QTimer::stop();
        beatsLeft_ = beats;
    } else {
        QTimer::start();
    }
}

void BeatTimer::OnBeatTick() {
    if (!OnBeat() || --beatsLeft_ > 0) {
        return;
    }
    beatsLeft_ = BeatsPerTick();
    if (beatsLeft_ == 0) {
        // The beat changed its period under us: a timer of its own from now on.
        QTimer::start();
    }
    // QTimer's timeout is private to it; its meta-object emits it for us.
    QMetaObject::invokeMethod(this, "timeout", Qt::DirectConnection);
}

int BeatTimer::remainingTime() const {
    if (!active_) {
        return -1;
    }
    if (QTimer::isActive() || !beat_) {
        return QTimer::remainingTime();
    }
    const int next = beat_->remainingTime();
    return next < 0 ? -1 : next + (beatsLeft_ - 1) * beat_->interval();
}
