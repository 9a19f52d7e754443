#pragma once

// The real backends of every port, as the program's start builds them; alive until it ends.

#include "platform/linux/feeder/ServiceGate.h"
#include "window/DesktopUrlOpener.h"
#include "window/Pictures.h"
#include "window/ports/Ports.h"
#include "window/QtDialogs.h"
#include "window/QtTrayIcon.h"
#include "platform/linux/session/DBusDesktopNotifier.h"
#include "platform/linux/feeder/FeederLock.h"
#include "platform/linux/hid/HidrawController.h"
#include "platform/linux/net/LinuxIcmpEchoClient.h"
#include "platform/linux/logind/LogindRebooter.h"
#include "platform/linux/logind/LogindSessionEnd.h"
#include "platform/linux/session/StatusNotifierHost.h"
#include "platform/linux/time/SystemClock.h"
#include "platform/linux/time/TimerfdBeat.h"
#include "platform/linux/udev/UdevAdapterSource.h"
#include "platform/linux/udev/UdevDeviceNodeWatcher.h"
#include "platform/linux/session/XdgAutorun.h"

#include <QGuiApplication>
#include <array>
#include <memory>

struct RealPlatform {
    SystemClock clock;
    TimerfdBeat beat;
    QtDialogs dialogs;
    HidrawController hid;
    // Never two feeders: off the watchdogs while the service feeds them.
    FeederLock serviceLock;
    ServiceGate serviceGate{hid, serviceLock};
    XdgAutorun autorun;
    UdevAdapterSource adapters;
    UdevDeviceNodeWatcher devNodes;
    LogindRebooter rebooter;
    LinuxIcmpEchoClientFactory echo;
    LogindSessionEnd sessionEnd;
    DesktopUrlOpener urls;
    // Asked before the tray icon is made, as the framework asks it then.
    bool statusNotifierHost = StatusNotifierHost::Present();
    // Off X11 no XEmbed tray can exist: a StatusNotifierItem host is the only tray, and the icon
    // waits for one rather than let the framework settle on "none" for the session.
    bool hostOnly = QGuiApplication::platformName() != QLatin1String("xcb");
    StatusNotifierHost::Watch hostWatch{statusNotifierHost};
    QtTrayIcon tray;
    DBusDesktopNotifier notifier;
    Ports ports;

    // settingsFolder ends with its separator; an empty autostart folder means the user's own.
    RealPlatform(const QString& executablePath, const QString& settingsFolder,
                 const QString& autostartFolder = {})
        : autorun(executablePath, autostartFolder),
          tray(Pictures::ProgramIcon(),
               std::array<QIcon, 2>{Pictures::TrayImage(0), Pictures::TrayImage(1)},
               statusNotifierHost || hostOnly,
               // In a host the framework's answer would ask the bus on every look.
               statusNotifierHost || hostOnly
                   ? std::function<bool()>([this] { return hostWatch.Present(); })
                   : std::function<bool()>(),
               hostOnly),
          ports(CorePorts{.clock = &clock,
                          .hid = &serviceGate.hid(),
                          .autorun = &autorun,
                          .adapters = &adapters,
                          .devNodes = &devNodes,
                          .rebooter = &rebooter,
                          .echo = &echo,
                          .sessionEnd = &sessionEnd,
                          .executablePath = executablePath,
                          .settingsFolder = settingsFolder,
                          .beat = &beat,
                          .beatRiders = {&serviceGate.LookTimer()},
                          .otherFeeder = &serviceGate},
                dialogs, urls, tray, notifier) {}
};
