/*
 * Turns repeated states into one-time signals by comparing each input with what is remembered. The
 * session's watchdog counts run through Count, which tells of a loss only while the service does
 * not feed, and of a find only after a loss it told. Listed resets run through RecordListed, which
 * does nothing until Start has been called.
 */
#include "core/NoticeEvents.h"

#include "core/HgError.h"
#include "core/Log.h"
#include "core/ports/OtherFeeder.h"
#include "core/device/DeviceSession.h"
#include "core/settings/Settings.h"

NoticeEvents::NoticeEvents(const DeviceSession& device, OtherFeeder* feeder, Settings& settings)
    : settings_(settings) {
    connect(&device, &DeviceSession::WatchdogCount, this, [this](int count) { Count(count); });
    if (feeder != nullptr) {
        serviceFeeds_ = feeder->Feeds();
        connect(feeder, &OtherFeeder::Changed, this, [this](bool feeds) {
            if (feeds == serviceFeeds_) {
                return;
            }
            // Stored before the signal, so a slot that calls ServiceFeeds() already gets the new
            // value.
            serviceFeeds_ = feeds;
            // The list empties because the service took the watchdogs: no loss of them.
            lost_ = false;
            emit ServiceFeedsChanged(feeds);
        });
    }
}

void NoticeEvents::Start(const QString& newestListedReset) {
    keepResets_ = true;
    newest_ = newestListedReset;
    resetsKnown_ = !newest_.isEmpty();
}

void NoticeEvents::Count(int count) {
    const int before = count_;
    count_ = count;
    // Only the edges to and from zero matter: 2 to 1 is silent, 1 to 0 is a loss.
    if (before > 0 && count == 0 && !serviceFeeds_) {
        // The session logs the loss itself.
        lost_ = true;
        emit WatchdogLost();
    } else if (before == 0 && count > 0 && lost_) {
        lost_ = false;
        emit WatchdogFound();
    }
}

QString NoticeEvents::KeyOf(const Protocol::StatisticsRecord& r) {
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(r.year, 4, 10, QLatin1Char('0'))
        .arg(r.month, 2, 10, QLatin1Char('0'))
        .arg(r.day, 2, 10, QLatin1Char('0'))
        .arg(r.hour, 2, 10, QLatin1Char('0'))
        .arg(r.minute, 2, 10, QLatin1Char('0'));
}

void NoticeEvents::RecordListed(const Protocol::StatisticsRecord& record) {
    const QString key = KeyOf(record);
    // Zero-padded fields make text order time order: year 24, March 9, 7:05 becomes "0024-03-09
    // 07:05", which sorts before "0024-11-01 00:00". An equal key is a repeat and is dropped.
    if (!keepResets_ || (!newest_.isEmpty() && key <= newest_)) {
        return;
    }
    newest_ = key;
    if (resetsKnown_) {
        qCWarning(lcDevice).noquote() << "the watchdog lists a new reset:" << key;
        emit ResetListed(record);
    }
    try {
        settings_.Write(Setting::NewestListedReset, key);
    } catch (const HgError& e) {
        // Bookkeeping of the notices only: the same reset may be told again at the next start.
        qCWarning(lcSession).noquote() << "the newest listed reset is not kept:" << e.what();
    }
}
