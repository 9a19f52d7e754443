#pragma once

// The three windows of the program built on fakes of every port, in a folder of their own.

#include "core/Core.h"
#include "support/CoreTestAccess.h"
#include "window/DevReader.h"
#include "window/ErrorGuard.h"
#include "window/Ports.h"
#include "window/Updated.h"
#include "window/tools.h"
#include "fakes/FakeAdapterSource.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeDialogs.h"
#include "fakes/FakeEchoClient.h"
#include "fakes/FakeHid.h"
#include "fakes/FakeCorePorts.h"
#include "fakes/FakeWindowPorts.h"
#include "support/FormWidgets.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

// An input report of the given bytes.
inline QByteArray Report(std::initializer_list<int> data) {
    QByteArray r;
    for (int b : data) {
        r.append(static_cast<char>(b));
    }
    return r;
}

class AppFixture {
public:
    FakeCorePorts fakes;
    FakeClock& clock = fakes.clock;
    FakeDialogs dialogs;
    FakeHidController& hid = fakes.hid;
    FakeAutorun& autorun = fakes.autorun;
    FakeAdapterSource& adapters = fakes.adapters;
    FakeDeviceNodeWatcher& devNodes = fakes.devNodes;
    FakeRebooter& rebooter = fakes.rebooter;
    FakeEchoClientFactory& echo = fakes.echo;
    FakeSessionEnd& sessionEnd = fakes.sessionEnd;
    FakeUrlOpener urls;
    FakeTrayIcon tray;
    FakeDesktopNotifier notifier;
    QTemporaryDir& dir = fakes.dir;
    Ports ports{fakes.ports, dialogs, urls, tray, notifier};
    std::unique_ptr<Core> core;
    std::unique_ptr<TMainForm> main;
    std::unique_ptr<THID> hidDialog;
    std::unique_ptr<TTool> tool;
    std::unique_ptr<MainFormWidgets> ui_;

    ~AppFixture() {
        tool.reset();
        hidDialog.reset();
        main.reset();
        core.reset();
    }

    QString IniPath() const { return dir.path() + QStringLiteral("/HG.ini"); }
    void WriteIni(const QByteArray& content) {
        QFile f(IniPath());
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    QByteArray ReadIni() const {
        QFile f(IniPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The program start: the three windows in order, then the controller's first change notice
    // (handled from the event loop). Only what is posted is delivered: a full turn of the loop
    // would also fire the program's timers that fell due meanwhile (the 10 ms tick after a find),
    // as often as the machine's speed has it.
    void Start(bool deliverFirstChange = true) {
        StartMainWindow();
        StartOtherWindows();
        hid.Start();
        if (deliverFirstChange) {
            QCoreApplication::sendPostedEvents();
        }
    }

    // The core and the main window, as the program start builds them.
    void StartMainWindow() {
        core = CoreTestAccess::Make(ports, ErrorBox(dialogs), CoreFace::Window());
        main = std::make_unique<TMainForm>(*core, ports);
    }
    void StartOtherWindows() {
        hidDialog = std::make_unique<THID>(*core, dialogs);
        main->HID = hidDialog.get();
        tool = std::make_unique<TTool>(*core, dialogs, main->CountdownChoiceTexts());
        main->Tool = tool.get();
    }

    MainFormWidgets& ui() {
        if (!ui_ || &ui_->w != main.get()) {
            ui_ = std::make_unique<MainFormWidgets>(*main);
        }
        return *ui_;
    }
    HidWidgets hidUi() const { return HidWidgets(*hidDialog); }
    ToolWidgets toolUi() const { return ToolWidgets(*tool); }

    // Plugs a device and lets the bus announce it.
    int PlugAndAnnounce(const QString& product = QStringLiteral("HID HANGGUARD"),
                        int outputLength = 65) {
        const int slot = hid.Plug(product, outputLength);
        hid.Announce();
        return slot;
    }
    // The bytes 1..9 of every report written so far to slot, as lists of ints.
    std::vector<std::vector<int>> Commands(int slot, int upTo = 9) const {
        std::vector<std::vector<int>> out;
        for (const auto& w : hid.WritesTo(slot)) {
            std::vector<int> c;
            for (int i = 1; i <= upTo && i < w.bytes.size(); ++i) {
                c.push_back(static_cast<uint8_t>(w.bytes[i]));
            }
            out.push_back(c);
        }
        return out;
    }
    void Tick() { core->Timer1Timer(); }

    // The core's parts, for the steps a test takes inside it.
    DeviceSession& device() { return CoreTestAccess::Device(*core); }
    Countdown& countdown() { return CoreTestAccess::AdapterLossCountdown(*core); }
    Beat& beat() { return CoreTestAccess::Beat(*core); }
    Options& options() { return CoreTestAccess::CurrentOptions(*core); }
    // The core's facts, each where it is kept.
    CoreTestAccess::Facts state() { return CoreTestAccess::FactsOf(*core); }
};
