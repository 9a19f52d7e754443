#include "metrics/MetricsFile.h"

#include "core/Core.h"
#include "metrics/MetricsFormat.h"

#include <QDateTime>

Q_LOGGING_CATEGORY(lcMetrics, "hangguard.metrics", QtInfoMsg)

MetricsFile::MetricsFile(std::unique_ptr<MetricsTarget> target, const Core& core, QObject* parent,
                         std::chrono::milliseconds period)
    : MetricsFile(std::move(target), Source(), parent, period) {
    source_ = [this, &core] {
        MetricsSnapshot s = SnapshotOf(core, {});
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
    connect(&resetListQuiet_, &QTimer::timeout, this, [this] {
        resetListWhole_ = true;
        WriteSoon();
    });
}

MetricsFile::~MetricsFile() {
    if (started_) {
        Stop();
    }
}

void MetricsFile::Bind(const Core& core) {
    const auto changed = [this] { WriteSoon(); };
    const DeviceSession& device = core.Device();
    // The list is asked again with every rescan; it is whole once the answer went quiet. A list
    // cleared on the device is whole as it is: empty.
    const auto listAsked = [this] {
        resetListWhole_ = false;
        resetListQuiet_.stop();
        WriteSoon();
    };
    const auto listAnswered = [this] { resetListQuiet_.start(); };
    connect(&device, &DeviceSession::DevicesCleared, this, listAsked);
    connect(&device, &DeviceSession::SettingsReceived, this, listAnswered);
    connect(&device, &DeviceSession::StatisticsRecordReceived, this, listAnswered);
    connect(&device, &DeviceSession::WatchdogCount, this, changed);
    connect(&device, &DeviceSession::DeviceSelected, this, changed);
    connect(&device, &DeviceSession::SettingsReceived, this, changed);
    connect(&device, &DeviceSession::StatisticsRecordReceived, this, changed);
    connect(&device, &DeviceSession::ResetListCleared, this, changed);
    connect(&core.Adapters(), &AdapterWatch::CensusTaken, this, changed);
    connect(&core.Adapters(), &AdapterWatch::LossDetected, this, changed);
    connect(&core.AdapterLossCountdown(), &Countdown::Changed, this, changed);
    // Made after the watchdog answered: its list is whole once no more of it comes.
    if (core.DeviceReady() && device.LastSettings()) {
        resetListQuiet_.start();
    }
}

MetricsSnapshot MetricsFile::Snapshot() const {
    MetricsSnapshot s = source_();
    for (const auto& fill : extra_) {
        fill(s);
    }
    s.up = !stopped_;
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
    stopped_ = true;
    period_.stop();
    debounce_.stop();
    WriteNow();
}

void MetricsFile::WriteSoon() {
    if (started_ && !stopped_ && !debounce_.isActive()) {
        debounce_.start();
    }
}

void MetricsFile::SetPingResult(const QString& host, bool up) {
    for (auto& p : pings_) {
        if (p.host == host) {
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
