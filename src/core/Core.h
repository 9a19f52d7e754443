#pragma once

#include "core/ports/Beat.h"
#include "core/ports/CorePorts.h"
#include "core/CoreView.h"
#include "core/CountdownLengths.h"
#include "core/ErrorSink.h"
#include "core/Options.h"
#include "core/StatisticsRecord.h"
#include "core/adapters/AdapterWatch.h"
#include "core/NoticeEvents.h"
#include "core/adapters/Countdown.h"
#include "core/device/DeviceSession.h"
#include "core/settings/Settings.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class SettingsWrites;

// What differs between the faces, said once. Everything else the core does the same for both.
struct CoreFace {
    // No window to show the adapter-loss countdown: it runs, and counts, from its start.
    bool countdownWithoutWindow = false;
    // The newest reset of the watchdog's list is kept in HG.ini, so that a reset made while the
    // program was down is told as new at the next start; the service tells of resets otherwise.
    bool keepNewestListedReset = false;
    // After the start, HG.ini is written off the loop (a slow fsync must not hold the
    // heartbeat) and a command learns the outcome from AfterSettingsWritten; the window writes
    // where it is asked, so that a refusal comes back as its error at once.
    bool writeSettingsOffLoop = false;

    static CoreFace Window() { return {false, true, false}; }
    static CoreFace Service() { return {true, false, true}; }
};

// The program without its face: the watchdog link, the settings, the adapter watch and its
// countdown, the half-second beat and the ways the program ends. A face sends the user's
// commands, shows the core's signals and reads its view; everything that reaches the device, a
// file, logind or the program's end happens here. Every handler of a port's event runs under the
// face's error sink.
class Core : public QObject {
    Q_OBJECT
public:
    Core(CorePorts& ports, ErrorSink errors, CoreFace face);
    ~Core() override;

    // ---- The start-up, one call: the settings read and the first census (then SettingsRead),
    // the stored options (then OptionsApplied), the adapter watch's start-up check. A refused
    // write throws HgError and ends the start there.
    void Start();
    // The same in its two steps, for a face that acts between them (the window's keep-on box,
    // ticked from the stored choice, runs its handler): the settings, the census and the
    // baseline read (then SettingsRead), the stored options then in StoredOptions(); then the
    // options applied (then OptionsApplied) and the start-up check.
    void ReadSettings();
    void ApplyOptions();
    const Options& StoredOptions() const { return storedOptions_; }
    // The first enumeration of the watchdogs, from the event loop.
    void WatchDevices();

    // ---- The user's commands. A change of an option is held at once, then written; a refused
    // write throws HgError and leaves the option changed.
    void SetHideAtStart(bool on);
    void SetStartAtLogOn(bool on);
    void SetKeepComputerOn(bool on);
    void SetWatchAdapters(bool on);
    void SetShutdownNotice(bool on);
    void SetRebootByProgram(bool on);
    void SetUseHgInReboot(bool on);
    void SetCountAdaptersAtBoot(bool on);
    void SetCountdownChoice(int index);
    void SetDesktopNotices(bool on);
    // The watchdog's own settings: its sound and its countdown.
    void SetSound(bool on);
    void SetDeviceCountdown(DeviceCountdown countdown);
    // done runs on the loop once every settings write asked so far has ended, with the first
    // refusal's text among them (empty: all wrote). Written here, they have ended already.
    void AfterSettingsWritten(std::function<void(const QString& error)> done);
    // The device's settings and its reset list asked again.
    void RequestSettings();
    // The same, sent at once rather than with the next tick (a console's command waits for it).
    void AskSettingsNow();
    void RefreshStatistics();
    // Asks the device to clear its reset list; false (nothing sent) without a device.
    bool ClearStatistics();
    // The reset list as shown, one line each, saved to fileName; a refusal throws HgError.
    void SaveStatistics(const QString& fileName, const QStringList& lines);
    // The listed watchdog at row is fed from now on.
    void SelectDevice(int row);
    // A fresh census (the service's command; the window shows the one the node changes took).
    void RecountAdapters();
    // Saves the current count as the baseline, with today's date.
    void SaveBaseline();
    // No heartbeat from now on: the watchdog, no longer fed, resets the machine (a check's
    // action).
    void StopHeartbeat();
    // From now on no ending sends a notice of either kind: a check's action is under way, and a
    // reboot that hangs on its way must still be reset by the watchdog's own countdown.
    void WithholdNotices() { noticesWithheld_ = true; }
    bool NoticesWithheld() const { return noticesWithheld_; }

    // ---- The adapter-loss countdown's window: the countdown can be shown from now on, and
    // shown says whether it is on the screen (a probe of the window's own; empty: not shown).
    void SetCountdownWindow(std::function<bool()> shown);
    // A show by the program: before any device-node change the countdown takes its length.
    void CountdownShown();
    // While it says so the countdown doesn't count (the service's maintenance hold).
    void SetCountdownHold(std::function<bool()> held);

    // ---- The endings.
    // The user ends the program: the exit notice when a watchdog is fed, so it stops counting.
    void ExitByUser();
    // A plain stop of the service: as the user's exit, or without the notice (a reboot a check
    // asked for is under way, and a hang on its way must still be reset).
    void Stop(bool exitNotice);
    // The main window closes of its own: the shutdown notice when chosen.
    void CloseNotice();
    // The session or the machine ends: the notice when chosen, the system let go, the end.
    void SessionEnding();
    // The terminate request: no tick runs after it.
    void Terminate();
    bool TerminateRequested() const { return terminateRequested_; }

    // The scheduler tick: the pending-loss step, then the device scheduler.
    void SchedulerTick();

    // ---- The view: what the faces show, read-only.
    // The program's half-second beat, from construction to the terminate request: timers that
    // ride it cost no wake of their own.
    const ::Beat& Beat() const { return beat_; }
    const Options& CurrentOptions() const { return options_; }
    // Everything else shown now, in one answer.
    CoreView View() const;
    bool DeviceReady() const { return device_.DeviceReady(); }
    // The heartbeat's keep-on flag: the stored choice, or raised near the countdown's end.
    bool KeepComputerOn() const { return keepComputerOn_; }
    int AdapterCount() const { return adapters_.AdapterCount(); }
    const AdapterBaseline& Baseline() const { return adapters_.Baseline(); }
    // The settings file as last computed (empty before the start).
    const QString& SettingsPath() const { return settings_.Path(); }
    // The watchdog's sound as the program shows it: on from the user's choice or a reply that
    // says so; a reply with the sound off leaves it as it is.
    bool SoundOn() const { return soundOn_; }
    // True while the service feeds the watchdogs and this program leaves them.
    bool ServiceFeeds() const { return notices_.ServiceFeeds(); }

signals:
    // The start-up's steps, for the face to show: the settings and the first census are in;
    // the stored options hold.
    void SettingsRead();
    void OptionsApplied();
    // The terminate request: the loop is to stop.
    void Terminating();
    // The device released the keep-on choice: the option is off (before it is written).
    void KeepComputerOnReleased();
    // The watchdog's sound became on by its reply; the core has echoed it already.
    void SoundTurnedOn();
    // A watchdog asked the program to close; the core has ended it (with its notice).
    void ClosedByDevice();
    // The countdown is due to be shown: a loss was found.
    void CountdownDue();
    // The watchdog's reset list as it stands now: emptied when it is asked for again, and one
    // record longer with each record of its answer.
    void ResetListChanged(const std::vector<Protocol::StatisticsRecord>& records);
    // What a user is told of, each once when it happens: the last watchdog gone (not to the
    // service) and one back after that; a reset the watchdog newly lists; the adapter-loss
    // countdown starting and stopping to count; the service taking the watchdogs over and
    // giving them back.
    void WatchdogLost();
    void WatchdogFound();
    void ResetListed(const Protocol::StatisticsRecord& record);
    void CountdownCounting(bool counting);
    void ServiceFeedsChanged(bool feeds);

    // ---- What the parts tell, for the faces to show (the view holds it already).
    // The watchdogs: the list handed back (empty), one listed, the row a rescan selected, the
    // number listed after a step of the rescan.
    void DevicesCleared();
    void DeviceListed(const QString& productString);
    void DeviceSelected(int row);
    void WatchdogCount(int count);
    // A watchdog that keeps refusing to open, once per node in a run.
    void OpenRefused(const QString& node);
    // The watchdog's replies: its settings, its reset list cleared on the device, the list
    // shown emptied, a record of it; every accepted report as a hex line.
    void SettingsReplied(const DeviceSettings& settings);
    void StatisticsCleared();
    void ResetListCleared();
    void StatisticsRecordReceived(const Protocol::StatisticsRecord& record);
    void ReportReceived(const QString& hexLine);
    // The display adapters: a census taken, saving its count offered, the baseline saved.
    void CensusTaken(const CensusTree& census);
    void SaveBaselineOffered();
    void BaselineSaved(const AdapterBaseline& baseline);
    // The adapter-loss countdown moved, and each tick while rebooting by program is off.
    void CountdownChanged(const CountdownState& state);
    void CountdownTickedWithoutReboot();

private:
    friend struct CoreTestAccess;

    void Bind();
    void BindView();
    CountdownState CountdownNow() const;
    std::optional<DeviceSettings> DeviceSettingsNow() const;
    void ApplyReply(const Protocol::Reply& reply);
    void DeviceNodesChanged();
    void ReleaseKeepOn();
    void LogOptions() const;

    CorePorts& ports_;
    CoreFace face_;
    Options options_;
    Options storedOptions_;
    Settings settings_;
    std::unique_ptr<SettingsWrites> writes_;
    DeviceSession device_;
    AdapterWatch adapters_;
    Countdown countdown_;
    NoticeEvents notices_;
    // The ports' beat, or a Qt timer of the core's own when they bring none.
    std::unique_ptr<QtBeat> ownBeat_;
    ::Beat& beat_;
    ErrorSink errors_;
    // The heartbeat's keep-on flag: set by the keep-on choice, raised by the countdown.
    bool keepComputerOn_ = false;
    bool countdownReady_ = false;
    bool soundOn_ = false;
    bool terminateRequested_ = false;
    bool noticesWithheld_ = false;
};
