#pragma once

#include "core/BeatTimer.h"
#include "core/ErrorSink.h"
#include "core/device/DeviceLink.h"
#include "core/device/OpenRetry.h"
#include "core/device/Protocol.h"
#include "core/device/WatchdogLog.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QDateTime>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class Clock;
class HidController;
class HidDevice;

// The watchdog link: finds the watchdogs among the HID devices and holds them, selects the one
// every command goes to, runs the device scheduler and the senders, and turns the device's
// replies into signals. Knows no window.
class DeviceSession : public QObject {
    Q_OBJECT
public:
    DeviceSession(HidController& hid, Clock& clock);

    // A watchdog is listed: commands go out only then.
    bool DeviceReady() const { return deviceReady_; }
    // The requests that go out with the next scheduler tick (or SendRequests).
    bool SettingsRequestDue() const { return settingsRequestDue_; }
    bool StatisticsRequestDue() const { return statisticsRequestDue_; }
    // The report buffers as last written and read.
    const DeviceLink& Link() const { return link_; }

    // The checked-out device that every command goes to, or none.
    HidDevice* ActiveDevice() const { return activeDevice_; }
    // The device scheduler's timer (500 ms; 10 ms right after a device is found). Its owner
    // runs the tick and puts it on the program's half-second beat.
    BeatTimer& Timer1() { return timer1_; }
    const BeatTimer& Timer1() const { return timer1_; }

    // What a reply does beyond being shown, called for each reply before its signal, inside the
    // report's handling: what it throws ends that handling.
    void SetReplyEffects(std::function<void(const Protocol::Reply&)> effects) {
        effects_ = std::move(effects);
    }

    // The controller's events from now on: a rescan on every change notice, each input report
    // read; what a handler throws goes to errors.
    void ListenToController(ErrorSink errors);

    // The rescan: hand every held device back, enumerate, take every watchdog, select the first.
    void Rescan();
    // The watchdogs held, in enumeration order, by product string.
    QStringList DeviceNames() const;
    // The selection step: the listed device at row becomes ActiveDevice.
    void Select(int row);

    // Pending requests, then a Heartbeat that carries keepComputerOn.
    void Scheduler(bool keepComputerOn);
    // No heartbeat from now on, and no notice: the watchdog, no longer fed, resets the machine
    // while the program goes on (a health check's action).
    void StopHeartbeat() { heartbeatStopped_ = true; }
    bool HeartbeatStopped() const { return heartbeatStopped_; }
    // The pending requests alone: a one-shot command asks the device without feeding it.
    void SendRequests();
    // The settings asked for with the next requests.
    void RequestSettings();
    // The reset list asked for with the next requests, or not.
    void RequestStatistics() { statisticsRequestDue_ = true; }
    void SkipStatistics() { statisticsRequestDue_ = false; }
    // Sets Timer1's interval; the same value again doesn't restart the timer.
    void SetTimer1Interval(int ms);

    void SendSound(bool on);
    // A countdown choice of the device (no choice sends nothing).
    void SendCountdown(int index);
    // Asks the device to clear its reset list; false (nothing sent) without a device.
    bool ClearStatistics();
    // Forgets the reset list shown and asks the device for it again.
    void RefreshStatistics();
    void SendExitNotice();
    void SendShutdownNotice();

    // The reset list of the device's last answer (emptied when the statistics are asked for),
    // one line per record received.
    const QStringList& ResetList() const { return resetList_; }

    // What the metrics report; none of it changes what the session does.
    // The nodes of the watchdogs held, in list order (empty where unknown).
    QStringList DeviceNodes() const;
    // True once a rescan has looked at the bus.
    bool BusScanned() const { return busScanned_; }
    // The last settings reply of the watchdogs held; none before the first, or with none held.
    const std::optional<Protocol::SettingsReply>& LastSettings() const { return lastSettings_; }
    // The reset list's records, in the order of ResetList().
    const std::vector<Protocol::StatisticsRecord>& ResetRecords() const { return resetRecords_; }
    struct HeartbeatWrites {
        // The clock's time of the last heartbeat the device took; invalid before the first.
        QDateTime lastWritten;
        uint64_t failures = 0;
    };
    const HeartbeatWrites& Heartbeats() const { return heartbeats_; }

    // The controller's data event: gate, copy, decode and apply, then the hex line.
    void ShowRead(HidDevice* device, quint8 reportId, const QByteArray& data);

signals:
    // The listed devices were handed back; the list is empty.
    void DevicesCleared();
    void DeviceListed(const QString& productString);
    // The listed row that a rescan selected.
    void DeviceSelected(int row);
    // The number of listed watchdogs after a step of the rescan, with its consequences applied.
    void WatchdogCount(int count);

    void SettingsReceived(bool soundOn, int countdownIndex, const QString& firmwareCaption);
    void StatisticsCleared();
    void ResetListCleared();
    void StatisticsRecordReceived(const QString& line);
    void KeepOnReleased();
    void CloseRequested();
    // One line per accepted input report.
    void ReportReceived(const QString& hexLine);
    // A watchdog whose node refuses to open, the first time for that node in this run, once
    // it kept refusing for OpenRetry's tries.
    void OpenRefused(const QString& node);

private:
    friend struct CoreTestAccess;
    bool Enumerated(HidDevice& device, int index);
    void ApplyCount(int count);
    void ClearResetList();
    void ApplyReply(const Protocol::Reply& reply);
    // Every command goes to ActiveDevice, and only while DeviceReady. True when a device took it.
    bool Send(const std::vector<uint8_t>& bytes);

    HidController& hid_;
    DeviceLink link_;
    bool deviceReady_ = false;
    bool settingsRequestDue_ = false;
    bool statisticsRequestDue_ = false;
    HidDevice* activeDevice_ = nullptr;
    BeatTimer timer1_;
    // The next try of nodes that refused to open (a rescan).
    QTimer reopen_;
    OpenRetry openRetry_;
    bool reopenDue_ = false;
    ErrorSink errors_;
    std::function<void(const Protocol::Reply&)> effects_;
    Clock& clock_;
    std::vector<HidDevice*> devices_;
    QStringList names_;
    QStringList resetList_;
    std::vector<Protocol::StatisticsRecord> resetRecords_;
    std::optional<Protocol::SettingsReply> lastSettings_;
    HeartbeatWrites heartbeats_;
    bool busScanned_ = false;
    bool heartbeatStopped_ = false;
    WatchdogLog log_;
};
