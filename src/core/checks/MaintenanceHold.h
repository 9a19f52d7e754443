#pragma once

#include "base/Result.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class Clock;

// Where a hold's end is kept, so that it outlives a restart of the service.
class HoldStore {
public:
    virtual ~HoldStore() = default;
    // The end as seconds since the epoch; nothing when there is none (or it can't be read).
    virtual std::optional<qint64> Load() = 0;
    // Nothing: no hold. Why, when the end can't be kept.
    virtual Outcome Save(std::optional<qint64> end) = 0;
};

// The maintenance hold: until its end no action is taken, neither a check's nor the adapter
// countdown's, while the heartbeat goes on. It ends by itself at its end. The end is given and
// kept as a wall-clock time; what remains of it is measured on the monotonic clock from when
// it was set (or taken up at a start), so a step of the wall clock neither ends nor lengthens it.
class MaintenanceHold : public QObject {
    Q_OBJECT
public:
    // A hold kept from before (a restart) is taken up while its end is still to come.
    MaintenanceHold(HoldStore& store, Clock& clock);

    bool Held() const;
    // The end while held.
    std::optional<QDateTime> End() const;
    // Done when kept; the hold holds in this run either way.
    Outcome HoldUntil(const QDateTime& end);
    Outcome Release();

signals:
    void Ended();
    // Set, released or ended.
    void Changed();

private:
    void Arm();
    void Expire();
    void Measure();

    HoldStore& store_;
    Clock& clock_;
    QDateTime end_;
    std::chrono::milliseconds monoEnd_{0};
    QTimer timer_;
};
