#pragma once

#include <QByteArray>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/Ports.h"
#include "app/SharedState.h"

namespace Ui {
class TMainForm;
}
class HidDevice;
class SettingsHandlers;
class DeviceDiscovery;
class DeviceExchange;
class AdapterWatch;
class Navigation;
class PingMonitor;

// The main window. Its behaviour lives in the subsystem objects it owns; the form holds the
// widgets, the timers and ActiveDevice, and runs FormCreate inside its construction.
class TMainForm : public QWidget {
    Q_OBJECT
public:
    // quitLoop, when given, stops the event loop on the terminate request. It is wired before
    // FormCreate runs, so a request made while one of its boxes is open ends the program too.
    TMainForm(SharedState& state, Ports& ports, std::function<void()> quitLoop = {},
              QWidget* parent = nullptr);
    ~TMainForm() override;

    // The hidden hex list keeps this many of its newest lines: it gains one per input report
    // for as long as the program runs.
    static constexpr int HistoryLines = 1000;

    std::unique_ptr<Ui::TMainForm> ui;
    SharedState& state;
    Ports& ports;
    // The checked-out device that every command goes to, or none.
    HidDevice* ActiveDevice = nullptr;
    // The device scheduler (500 ms; 10 ms right after a device is found).
    QTimer Timer1;
    QTimer TimerPing;

    std::unique_ptr<SettingsHandlers> settings;
    std::unique_ptr<DeviceDiscovery> discovery;
    std::unique_ptr<DeviceExchange> exchange;
    std::unique_ptr<AdapterWatch> adapterWatch;
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<PingMonitor> ping;

    void FormCreate();
    // The controller's data event: gate, copy, decode and apply, then the hex line.
    void ShowRead(HidDevice* HidDev, quint8 ReportID, const QByteArray& Data);
    // The scheduler tick: the pending-loss step, then the device scheduler.
    void Timer1Timer();
    // A device-node change anywhere in the PC.
    void WMDeviceChange();
    // The session or the machine ends.
    void WMShutdown();

    void HideToTray();
    void ShowFromTray();
    // Whether the start of the event loop shows the window: HideToTray switches that off.
    bool ShowAtLoopStart() const { return showAtLoopStart_; }

    // Sets Timer1's interval; the same value again doesn't restart the timer.
    void SetTimer1Interval(int ms);
    // The application's terminate request: stops the loop without running FormClose.
    void Terminate();
    bool TerminateRequested() const { return terminateRequested_; }

    // The page list (JvPageList1 with its bottom line).
    void SetPageListVisible(bool visible);
    bool PageListVisible() const;
    void SetActivePage(QWidget* page);
    QWidget* ActivePage() const;

signals:
    // The terminate request: the loop is to stop.
    void Terminating();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void WireTrayAndPictures();

    bool terminateRequested_ = false;
    bool closing_ = false;
    bool showAtLoopStart_ = true;
};
