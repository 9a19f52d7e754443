#pragma once

#include "core/AdapterBaseline.h"
#include "core/adapters/Census.h"

#include <QObject>

struct Options;
class AdapterSource;
class Clock;
class Settings;
class StoredSettings;

// The display-adapter watch: the census, the saved baseline and the loss rule. Knows no window:
// what the census found, a baseline worth saving and a loss go out as signals.
class AdapterWatch : public QObject {
    Q_OBJECT
public:
    AdapterWatch(const Options& options, AdapterSource& source, Clock& clock, Settings& settings);

    // The display adapters of the last census (0 before the first).
    int AdapterCount() const { return count_; }
    // The baseline as HG.ini holds it, or as last saved.
    const AdapterBaseline& Baseline() const { return baseline_; }
    // A loss found at start-up waits for the countdown.
    bool LossPending() const { return lossPending_; }

    // A census; sets AdapterCount.
    void TakeAdapterCensus();
    // True once a census has set AdapterCount.
    bool Counted() const { return loggedCount_ >= 0; }
    // A device-node change: recount and apply the loss rule.
    void DeviceNodesChanged();
    // The baseline as HG.ini holds it.
    void TakeBaseline(const StoredSettings& stored);
    // Saves the current count as the baseline, with today's date; BaselineSaved once written.
    void SaveBaseline();
    // True when the count differs from the baseline (the adapter page offers to save it).
    bool CountDiffersFromBaseline() const;
    // The last steps of the start-up.
    void StartupCheck();
    // The first step of every scheduler tick; countdownReady once the countdown can be shown.
    void PendingLossStep(bool countdownReady);

signals:
    void CensusTaken(const CensusTree& census);
    // The count changed against the baseline: saving it is offered.
    void SaveBaselineOffered();
    // Fewer adapters than the baseline: the countdown is to be shown.
    void LossDetected();
    // A saved baseline reached HG.ini (or the writes off the loop).
    void BaselineSaved(const AdapterBaseline& baseline);

private:
    friend struct CoreTestAccess;
    const Options& options_;
    AdapterSource& source_;
    Clock& clock_;
    Settings& settings_;
    int count_ = 0;
    AdapterBaseline baseline_;
    bool lossPending_ = false;
    // The count the log last told; -1 before the first census.
    int loggedCount_ = -1;
};
