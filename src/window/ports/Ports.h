#pragma once

#include "core/ports/CorePorts.h"

class DesktopNotifier;
class Dialogs;
class UrlOpener;
class TrayIcon;

// The core's ports and those of the windows alone. None may be null; all outlive the windows.
struct Ports : CorePorts {
    Ports(CorePorts core, Dialogs& dialogs, UrlOpener& urls, TrayIcon& tray,
          DesktopNotifier& notifier)
        : CorePorts(std::move(core)), dialogs(&dialogs), urls(&urls), tray(&tray),
          notifier(&notifier) {}

    Dialogs* dialogs = nullptr;
    UrlOpener* urls = nullptr;
    TrayIcon* tray = nullptr;
    DesktopNotifier* notifier = nullptr;
};
