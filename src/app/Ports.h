#pragma once

#include <QString>

class Clock;
class Dialogs;
class HidController;
class Autorun;
class AdapterSource;
class DeviceNodeWatcher;
class Rebooter;
class IcmpEchoClientFactory;
class SessionEnd;
class UrlOpener;
class TrayIcon;

// Everything the windows need of the outside world, chosen at start-up (main.cpp builds the
// real ones, tests build fakes). None may be null; all outlive the windows.
struct Ports {
    Clock* clock = nullptr;
    Dialogs* dialogs = nullptr;
    HidController* hid = nullptr;
    Autorun* autorun = nullptr;
    AdapterSource* adapters = nullptr;
    DeviceNodeWatcher* devNodes = nullptr;
    Rebooter* rebooter = nullptr;
    IcmpEchoClientFactory* echo = nullptr;
    SessionEnd* sessionEnd = nullptr;
    UrlOpener* urls = nullptr;
    TrayIcon* tray = nullptr;
    // The executable's full path, as the application reports it.
    QString executablePath;
    // The folder the settings file lives in, with its trailing separator.
    QString settingsFolder;
};
