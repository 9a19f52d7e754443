#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "core/ports/Beat.h"
#include <chrono>

// A timer that takes its ticks from a beat (the program's running Beat) whenever its interval is a
// whole number of the beat's periods, instead of waking the program on its own: every such timer
// then fires in the beat's wake, one wake for all. At any other interval, or with no beat, a
// precise timer of its own ticks. Setting a running timer's interval restarts it, as QTimer
// does, except that on the beat the beat's phase is kept: the next tick comes with a beat no
// later than the interval. The beat must run while its riders do.
//
// It holds its own timer rather than being one, so that nothing can start or stop that timer
// behind its back.
class BeatTimer : public QObject {
    Q_OBJECT
public:
    explicit BeatTimer(QObject* parent = nullptr);

    // Rides beat from now on (nullptr: a timer of its own again); its ticks come in the order
    // the beat's timeout is connected.
    void Follow(const Beat* beat);

    void setInterval(int ms);
    void setInterval(std::chrono::milliseconds ms) { setInterval(static_cast<int>(ms.count())); }
    int interval() const { return own_.interval(); }
    Qt::TimerType timerType() const { return own_.timerType(); }
    void start();
    void stop();
    bool isActive() const { return active_; }
    // Milliseconds to the next tick; -1 when stopped.
    int remainingTime() const;
    // True while the ticks come from the beat.
    bool OnBeat() const { return active_ && !own_.isActive(); }
    // True while a timer of its own runs: a wake of its own.
    bool OwnWake() const { return own_.isActive(); }

signals:
    void timeout();

private:
    // The beat's periods per tick at this interval; 0 when it can't ride the beat.
    int BeatsPerTick() const;
    void Arm();
    void OnBeatTick();

    QTimer own_;
    QPointer<const Beat> beat_;
    QMetaObject::Connection beatConnection_;
    int beatsLeft_ = 0;
    bool active_ = false;
};
