/*
 * Keeps a metrics file up to date from a snapshot that is built anew for each write. Writes come
 * from the period timer, from WriteSoon after a change, and once each from Start and Stop; all go
 * through WriteNow, which formats Snapshot and hands it to the target. With a Core as the source,
 * its signals trigger WriteSoon and also tell whether the reset list has arrived in full, which
 * decides if the reset figures are included.
 */
#include "metrics/MetricsFile.h"

#include "core/Core.h"
#include "metrics/MetricsFormat.h"

#include <QDateTime>

Q_LOGGING_CATEGORY(lcMetrics, "hangguard.metrics", QtInfoMsg)

MetricsFile::MetricsFile(std::unique_ptr<MetricsTarget> target, const Core& core, QObject* parent,
                         std::chrono::milliseconds period)
    : MetricsFile(std::move(target), Source(), parent, period) {
    // Set here rather than passed to the other constructor. It holds a reference to core and reads
    // it at every write, so core must outlive the writes, the last one in Stop included.
    source_ = [this, &core] {
        MetricsSnapshot s = SnapshotOf(core, {});
        // While the list is still coming in, a count would be too low and look like a drop, so
        // both figures are left out.
        if (!resetListWhole_) {
            s.resets.reset();
            s.lastResetTimestamp.reset();
        }
        return s;
    };
    period_.Follow(&core.Beat());
    Bind(core);
}

MetricsFile::MetricsFile(std::unique_ptr<MetricsTarget> target, Source source, QObject* parent,
                         std::chrono::milliseconds period)
    : QObject(parent), target_(std::move(target)), path_(target_->Path()),
      source_(std::move(source)) {
    period_.setInterval(period);
    connect(&period_, &BeatTimer::timeout, this, [this] { WriteNow(); });
    debounce_.setSingleShot(true);
    debounce_.setInterval(kDebounce);
    connect(&debounce_, &QTimer::timeout, this, [this] { WriteNow(); });
    resetListQuiet_.setSingleShot(true);
    resetListQuiet_.setInterval(kResetListQuiet);
    // No answer came for kResetListQuiet, so the list counts as complete, and a write is asked for
    // to bring the reset figures back.
    connect(&resetListQuiet_, &QTimer::timeout, this, [this] {
        resetListWhole_ = true;
        WriteSoon();
    });
}

MetricsFile::~MetricsFile() {
    // A file that was never started is not written at the end either. After an earlier Stop, this
    // call returns at once.
    if (started_) {
        Stop();
    }
}

void MetricsFile::Bind(const Core& core) {
    const auto changed = [this] { WriteSoon(); };
    // The list is asked again with every rescan; it is whole once the answer went quiet. A list
    // cleared on the device is whole as it is: empty.
    const auto listAsked = [this] {
        resetListWhole_ = false;
        // A timer left running from the previous answers would declare the new list whole while it
        // is still arriving.
        resetListQuiet_.stop();
        WriteSoon();
    };
    // Starting a running timer begins its interval again, so each further record puts off the
    // moment the list counts as whole.
    const auto listAnswered = [this] { resetListQuiet_.start(); };
    connect(&core, &Core::DevicesCleared, this, listAsked);
    connect(&core, &Core::SettingsReplied, this, listAnswered);
    connect(&core, &Core::StatisticsRecordReceived, this, listAnswered);
    connect(&core, &Core::WatchdogCount, this, changed);
    connect(&core, &Core::DeviceSelected, this, changed);
    connect(&core, &Core::SettingsReplied, this, changed);
    connect(&core, &Core::StatisticsRecordReceived, this, changed);
    connect(&core, &Core::ResetListCleared, this, changed);
    connect(&core, &Core::CensusTaken, this, changed);
    connect(&core, &Core::CountdownDue, this, changed);
    connect(&core, &Core::CountdownChanged, this, changed);
    // Made after the watchdog answered: its list is whole once no more of it comes.
    if (const CoreView view = core.View(); view.deviceReady && view.deviceSettings) {
        resetListQuiet_.start();
    }
}

MetricsSnapshot MetricsFile::Snapshot() const {
    MetricsSnapshot s = source_();
    // The extra fills run before the lines below, so up and, once stopped, the countdown fields
    // get their final value here whatever a fill set.
    for (const auto& fill : extra_) {
        fill(s);
    }
    s.up = !stopped_;
    // A start time given by the source or a fill is kept; otherwise it is the one taken in Start.
    if (!s.startTime) {
        s.startTime = startTime_;
    }
    if (stopped_) {
        // Nothing counts down in a service that has ended, whatever ended it.
        s.adapterCountdownActive = false;
        s.adapterCountdownRemainingSeconds.reset();
    }
    s.ping.insert(s.ping.end(), pings_.begin(), pings_.end());
    return s;
}

void MetricsFile::Start() {
    // Starts once only: after Stop, a new Start does nothing.
    if (started_ || stopped_) {
        return;
    }
    started_ = true;
    startTime_ = QDateTime::currentSecsSinceEpoch();
    qCInfo(lcMetrics).noquote() << "metrics file" << path_;
    // What a write killed before its rename left behind.
    if (const int removed = target_->RemoveLeftovers(); removed > 0) {
        qCInfo(lcMetrics).noquote()
            << "removed" << removed << "temporary file(s) an earlier run left beside it";
    }
    WriteNow();
    period_.start();
}

void MetricsFile::Stop() {
    if (stopped_) {
        return;
    }
    // Set before the last write, so that Snapshot reports the service as down, and WriteSoon
    // starts no further timer.
    stopped_ = true;
    period_.stop();
    debounce_.stop();
    WriteNow();
}

void MetricsFile::WriteSoon() {
    // A running debounce is not started again: ten changes within one interval give one write, and
    // a steady stream of changes cannot keep putting it off.
    if (started_ && !stopped_ && !debounce_.isActive()) {
        debounce_.start();
    }
}

void MetricsFile::SetPingResult(const QString& host, bool up) {
    for (auto& p : pings_) {
        if (p.host == host) {
            // An unchanged answer asks for no write; a host seen for the first time is added below
            // and does.
            if (p.up != up) {
                p.up = up;
                WriteSoon();
            }
            return;
        }
    }
    pings_.push_back({host, up});
    WriteSoon();
}

bool MetricsFile::WriteNow() {
    // A failed write is not repeated at once; the next timer or change tries again. failing_
    // limits the log to one warning per run of failures and one line when writing works again.
    if (const Outcome written = target_->Replace(FormatMetrics(Snapshot())); !written) {
        if (!failing_) {
            failing_ = true;
            qCWarning(lcMetrics).noquote()
                << "metrics file" << path_ << "cannot be written:" << written.Why()
                << "(told once until a write works again)";
        }
        return false;
    }
    if (failing_) {
        failing_ = false;
        qCInfo(lcMetrics).noquote() << "metrics file" << path_ << "written again";
    }
    ++writes_;
    return true;
}
