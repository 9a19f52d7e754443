#pragma once

#include <QObject>
#include <QString>

class Core;
class DesktopNotifier;
class TrayIcon;

// What the window tells the user of the core's events: a desktop notification each (the tray's
// balloon where no session bus reaches a notification service), unless the user turned them off;
// and the tray's tooltip, whose second line says the watchdog's state.
class Notices : public QObject {
    Q_OBJECT
public:
    Notices(Core& core, DesktopNotifier& notifier, TrayIcon& tray, QObject* parent);

    // The number of listed watchdogs, as the window shows it.
    void ShowWatchdogCount(int count);

private:
    void Tell(const char* kind, const QString& summary, const QString& body, bool critical);
    void ShowToolTip();

    Core& core_;
    DesktopNotifier& notifier_;
    TrayIcon& tray_;
    int count_ = -1; // -1: before the first enumeration
};
