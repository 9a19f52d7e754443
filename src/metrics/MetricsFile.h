#pragma once

#include "core/BeatTimer.h"
#include "metrics/MetricsSnapshot.h"
#include "metrics/ports/MetricsTarget.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcMetrics)

class Core;

// Keeps a Prometheus text file of the figures for node_exporter's textfile collector: written
// at start, shortly after each change, at least every period, and with hangguard_up 0 at stop.
// Each write replaces the file whole through the target (a temporary file beside it, then a
// rename; mode 0644), so the collector never reads half a file. A write that fails is logged
// once per run of failures, with why, and never stops anything.
class MetricsFile : public QObject {
    Q_OBJECT
public:
    using Source = std::function<MetricsSnapshot()>;

    static constexpr std::chrono::milliseconds kPeriod{10000};
    static constexpr std::chrono::milliseconds kDebounce{200};
    // The watchdog sends its reset list one record a report after its settings reply, and
    // never says the list has ended: it is taken as whole once no record came for this long.
    static constexpr std::chrono::milliseconds kResetListQuiet{500};
    // The rules take a file older than that for a stalled service.
    static_assert(kPeriod <= std::chrono::seconds(15));

    // The figures of a core; its changes are followed through its signals.
    MetricsFile(std::unique_ptr<MetricsTarget> target, const Core& core, QObject* parent = nullptr,
                std::chrono::milliseconds period = kPeriod);
    // The figures of any source; changes are told through WriteSoon().
    MetricsFile(std::unique_ptr<MetricsTarget> target, Source source, QObject* parent = nullptr,
                std::chrono::milliseconds period = kPeriod);
    // Stops (hangguard_up 0) when not stopped yet.
    ~MetricsFile() override;

    const QString& Path() const { return path_; }

    // The first write, then the periodic ones.
    void Start();
    // No write after this one: the figures with hangguard_up 0. Once only.
    void Stop();
    // A figure changed: the file is written a moment later (changes in a burst write once).
    void WriteSoon();
    // The last result of a check of host.
    void SetPingResult(const QString& host, bool up);
    // Figures from beyond the core (the service's health checks and hold), added to each write.
    void AddFigures(std::function<void(MetricsSnapshot&)> fill) {
        extra_.push_back(std::move(fill));
    }

    // Writes the file now; false when it could not be written.
    bool WriteNow();
    // Writes that went through, for the log and the tests.
    int Writes() const { return writes_; }
    bool Failing() const { return failing_; }

private:
    void Bind(const Core& core);
    MetricsSnapshot Snapshot() const;

    std::unique_ptr<MetricsTarget> target_;
    QString path_;
    Source source_;
    std::vector<MetricsSnapshot::Ping> pings_;
    std::vector<std::function<void(MetricsSnapshot&)>> extra_;
    // On the core's beat when there is a core.
    BeatTimer period_;
    QTimer debounce_;
    // With a core: whether the reset list the watchdog sent is whole.
    bool resetListWhole_ = false;
    QTimer resetListQuiet_;
    std::optional<int64_t> startTime_;
    bool started_ = false;
    bool stopped_ = false;
    bool failing_ = false;
    int writes_ = 0;
};
