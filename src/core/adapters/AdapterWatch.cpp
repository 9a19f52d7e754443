#include "core/adapters/AdapterWatch.h"

#include "core/ports/Clock.h"
#include "core/Log.h"
#include "core/Options.h"
#include "core/SharedState.h"
#include "core/settings/Settings.h"

#include <QLocale>

AdapterWatch::AdapterWatch(SharedState& state, const Options& options, AdapterSource& source,
                           Clock& clock, Settings& settings)
    : state_(state), options_(options), source_(source), clock_(clock), settings_(settings) {}

void AdapterWatch::TakeAdapterCensus() {
    const CensusTree census = ::TakeAdapterCensus(source_);
    state_.AdapterCount = census.AdapterCount();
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
    SharedState& s = state_;
    const int oldCount = s.AdapterCount;
    TakeAdapterCensus();
    if (s.SavedAdapterCount > 0 && options_.watchAdapters && options_.countdownChoice >= 0 &&
        s.AdapterCount != oldCount) {
        emit SaveBaselineOffered();
        if (s.AdapterCount < s.SavedAdapterCount) {
            s.AdapterLossPending = true;
            emit LossDetected();
        }
    }
}

void AdapterWatch::TakeBaseline(const StoredSettings& stored) {
    state_.SavedAdapterCount = stored.Integer(Setting::BaselineCount);
    state_.SavedAdapterDate = stored.Text(Setting::BaselineDate);
}

void AdapterWatch::SaveBaseline() {
    SharedState& s = state_;
    s.SavedAdapterCount = s.AdapterCount;
    const QString date = QLocale::system().toString(clock_.Now().date(), QLocale::ShortFormat);
    // A refused count write leaves the date and the captions as they were.
    settings_.WriteBaseline(s.SavedAdapterCount, date, [&] { s.SavedAdapterDate = date; });
}

bool AdapterWatch::CountDiffersFromBaseline() const {
    return state_.AdapterCount != state_.SavedAdapterCount;
}

void AdapterWatch::StartupCheck() {
    SharedState& s = state_;
    s.AdapterLossPending = false;
    if (options_.countAdaptersAtBoot && options_.watchAdapters && s.SavedAdapterCount > 0 &&
        options_.countdownChoice >= 0 && s.AdapterCount < s.SavedAdapterCount) {
        s.AdapterLossPending = true;
    }
    if (options_.watchAdapters && s.SavedAdapterCount != s.AdapterCount) {
        emit SaveBaselineOffered();
    }
}

void AdapterWatch::PendingLossStep(bool countdownReady) {
    SharedState& s = state_;
    // The countdown exists from the first tick on; until then the flag waits.
    if (s.AdapterLossPending && options_.watchAdapters && countdownReady) {
        emit LossDetected();
        s.AdapterLossPending = false;
    }
}
