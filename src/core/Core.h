#pragma once

#include "core/CorePorts.h"
#include "core/ErrorSink.h"
#include "core/Options.h"
#include "core/adapters/AdapterWatch.h"
#include "core/adapters/Countdown.h"
#include "core/device/DeviceSession.h"
#include "core/settings/Settings.h"

#include <QObject>

struct SharedState;

// The program without its window: the watchdog link, the settings, the adapter watch and its
// countdown, and the ways the program ends. A face (the window, the service) shows it and
// passes the user's changes in; the core binds the ports' events itself, each handler run under
// the face's error sink.
class Core : public QObject {
    Q_OBJECT
public:
    Core(SharedState& state, CorePorts& ports, ErrorSink errors);
    ~Core() override;

    SharedState& state;
    CorePorts& ports;
    Options options;
    Settings settings;
    DeviceSession device;
    AdapterWatch adapters;
    Countdown countdown;

    // The start-up, in its order: the settings read and the first census; after the stored
    // keep-on choice has been applied, the rest of the stored options; then the start-up
    // check of the adapter watch.
    StoredSettings LoadSettings();
    void ApplyStoredOptions(const StoredSettings& stored);
    void StartupCheck();

    // A change of an option is held at once, then written; a refused write throws HgError and
    // leaves the option changed.
    void SetHideAtStart(bool on);
    void SetStartAtLogOn(bool on);
    void SetKeepComputerOn(bool on);
    void SetWatchAdapters(bool on);
    void SetShutdownNotice(bool on);
    void SetRebootByProgram(bool on);
    void SetUseHgInReboot(bool on);
    void SetCountAdaptersAtBoot(bool on);
    void SetCountdownChoice(int index);

    // The scheduler tick: the pending-loss step, then the device scheduler.
    void Timer1Timer();
    // The countdown can be shown from now on (its window exists).
    void SetCountdownReady(bool ready) { countdownReady_ = ready; }

    // The program closes of its own (the main window's close): the shutdown notice when chosen.
    void CloseNotice();
    // The session or the machine ends: the notice when chosen, the system let go, the end.
    void SessionEnding();
    // The application's terminate request: no tick runs after it.
    void Terminate();
    bool TerminateRequested() const { return terminateRequested_; }

signals:
    // The terminate request: the loop is to stop.
    void Terminating();
    // The device released the keep-on choice: the option is off (before it is written).
    void KeepComputerOnReleased();

private:
    void Bind();
    void DeviceNodesChanged();
    void ReleaseKeepOn();

    ErrorSink errors_;
    bool countdownReady_ = false;
    bool terminateRequested_ = false;
};
