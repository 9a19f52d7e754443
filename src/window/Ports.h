#pragma once

#include "core/CorePorts.h"

class Dialogs;
class UrlOpener;
class TrayIcon;

// The core's ports and those of the windows alone. None may be null; all outlive the windows.
struct Ports : CorePorts {
    Ports(CorePorts core, Dialogs& dialogs, UrlOpener& urls, TrayIcon& tray)
        : CorePorts(std::move(core)), dialogs(&dialogs), urls(&urls), tray(&tray) {}

    Dialogs* dialogs = nullptr;
    UrlOpener* urls = nullptr;
    TrayIcon* tray = nullptr;
};
