/*
 * Compares the adapter count of each census with a saved baseline and signals the result. Device
 * changes are judged at once, while a shortfall found by StartupCheck is held in a flag until
 * PendingLossStep may announce it. StartupCheck takes no census and loads no baseline, so both
 * must be in place before it runs.
 */
#include "core/adapters/AdapterWatch.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Options.h"
#include "core/settings/Settings.h"

#include <QLocale>

AdapterWatch::AdapterWatch(const Options& options, AdapterSource& source, Clock& clock,
                           Settings& settings)
    : options_(options), source_(source), clock_(clock), settings_(settings) {}

void AdapterWatch::TakeAdapterCensus() {
    // The leading :: picks the free function over this member of the same name.
    const CensusTree census = ::TakeAdapterCensus(source_);
    count_ = census.AdapterCount();
    if (census.AdapterCount() != loggedCount_) {
        const int count = census.AdapterCount();
        qCInfo(lcAdapters).noquote()
            << (loggedCount_ < 0
                    ? QStringLiteral("display adapters: %1").arg(count)
                    : QStringLiteral("display adapters: %1 (was %2)").arg(count).arg(loggedCount_));
        loggedCount_ = count;
    }
    emit CensusTaken(census);
}

void AdapterWatch::DeviceNodesChanged() {
    // Read before the census, which overwrites it.
    const int oldCount = count_;
    TakeAdapterCensus();
    if (baseline_.count > 0 && options_.watchAdapters && options_.countdownChoice >= 0 &&
        count_ != oldCount) {
        emit SaveBaselineOffered();
        // With a baseline of 4, going from 4 to 3 is a loss, and so is 2 to 3, still short; 4 to 5
        // only offers a save.
        if (count_ < baseline_.count) {
            lossPending_ = true;
            emit LossDetected();
        }
    }
}

void AdapterWatch::TakeBaseline(const StoredSettings& stored) {
    baseline_ = BaselineOf(stored);
}

void AdapterWatch::SaveBaseline() {
    baseline_.count = count_;
    const QString date = QLocale::system().toString(clock_.Now().date(), QLocale::ShortFormat);
    // A refused count write leaves the date and the captions as they were.
    settings_.WriteBaseline(baseline_.count, date, [&] { baseline_.savedOn = date; });
    emit BaselineSaved(baseline_);
}

bool AdapterWatch::CountDiffersFromBaseline() const {
    return count_ != baseline_.count;
}

void AdapterWatch::StartupCheck() {
    lossPending_ = false;
    if (options_.countAdaptersAtBoot && options_.watchAdapters && baseline_.count > 0 &&
        options_.countdownChoice >= 0 && count_ < baseline_.count) {
        lossPending_ = true;
    }
    // Needs no baseline or countdown choice: a baseline of 0 with 2 adapters is offered for saving
    // but is no loss.
    if (options_.watchAdapters && baseline_.count != count_) {
        emit SaveBaselineOffered();
    }
}

void AdapterWatch::PendingLossStep(bool countdownReady) {
    // The countdown exists from the first tick on; until then the flag waits.
    if (lossPending_ && options_.watchAdapters && countdownReady) {
        emit LossDetected();
        lossPending_ = false;
    }
}
