#pragma once

#include <QObject>
#include <QTimer>

// The program's half-second beat: a periodic tick whose deadlines lie on one grid, each the
// previous deadline plus the period, so its phase never drifts. A wake that comes late (the
// process stopped, the machine swamped) gives one tick, never a burst of the ticks it missed.
// Starting it again puts the grid's next point one period from now.
class Beat : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setInterval(int ms) = 0;
    virtual int interval() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // Milliseconds to the next tick; -1 when stopped.
    virtual int remainingTime() const = 0;

signals:
    void timeout();
};

// The beat on a precise Qt timer: the event dispatcher's own rounding decides how late a tick
// can be. What tests and a machine without a kernel timer for it use.
class QtBeat final : public Beat {
    Q_OBJECT
public:
    explicit QtBeat(QObject* parent = nullptr) : Beat(parent) {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &Beat::timeout);
    }
    void setInterval(int ms) override { timer_.setInterval(ms); }
    int interval() const override { return timer_.interval(); }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    int remainingTime() const override { return timer_.remainingTime(); }

private:
    QTimer timer_;
};
