#pragma once

#include "core/device/Protocol.h"

#include <QObject>
#include <QString>

class DeviceSession;
class OtherFeeder;
class Settings;

// The events a user is told of, each once when it happens, never per heartbeat: the watchdog
// lost and found again, a reset the watchdog newly lists, the service taking the watchdogs over
// and giving them back. The newest listed reset is kept in HG.ini, so a reset made while the
// program was down (the watchdog's own reboot) is new at the next start.
class NoticeEvents : public QObject {
    Q_OBJECT
public:
    NoticeEvents(const DeviceSession& device, OtherFeeder* feeder, Settings& settings);

    // At start-up, from then on the newest listed reset is kept: the one listed before (empty:
    // none known, so this run's listings only set it). Without it resets are neither told nor
    // kept.
    void Start(const QString& newestListedReset);
    // A record of the watchdog's reset list.
    void RecordListed(const Protocol::StatisticsRecord& record);

    bool ServiceFeeds() const { return serviceFeeds_; }
    // The record's key as HG.ini keeps it: sortable by time.
    static QString KeyOf(const Protocol::StatisticsRecord& record);

signals:
    void WatchdogLost();
    void WatchdogFound();
    void ResetListed(const Protocol::StatisticsRecord& record);
    void ServiceFeedsChanged(bool feeds);

private:
    void Count(int count);

    Settings& settings_;
    int count_ = 0;
    bool lost_ = false;
    bool serviceFeeds_ = false;
    bool keepResets_ = false;
    bool resetsKnown_ = false;
    QString newest_;
};
