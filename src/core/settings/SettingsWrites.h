#pragma once

#include "base/OffThread.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <deque>
#include <functional>
#include <variant>

// The service's writes of HG.ini, one at a time off the loop, in the order asked: an fsync on a
// slow /etc never holds up the heartbeat. Each write is a whole read-modify-replace of the file,
// so a later one waits for the one in progress (they would otherwise undo each other). A write
// in progress longer than kSlow is logged once, and again when it ends.
class SettingsWrites : public QObject {
    Q_OBJECT
public:
    // A write: throws HgError when refused.
    using Job = std::function<void()>;
    // The writes' outcome: empty when all wrote, else the first refusal's text.
    using Done = std::function<void(const QString& error)>;
    static constexpr std::chrono::seconds kSlow{2};

    explicit SettingsWrites(QString what, QObject* parent = nullptr);
    // Writes still waiting are made here, unless one still hangs: that one is left to end on its
    // own, and those behind it are logged as not made.
    ~SettingsWrites() override;

    void Post(Job job);
    // done runs on this thread once every write posted so far has ended, with the first error
    // among those posted since the last AfterAll.
    void AfterAll(Done done);
    bool Idle() const { return queue_.empty() && !running_.Running(); }

private:
    void Pump();
    void Ended(const Result<bool>& result);

    QString what_;
    std::deque<std::variant<Job, Done>> queue_;
    OffThread<bool> running_;
    QString firstError_;
    QTimer slow_;
    bool slowTold_ = false;
    std::chrono::steady_clock::time_point started_;
};
