#pragma once

#include <QDBusServiceWatcher>
#include <QObject>

// Whether the session bus has a StatusNotifierItem watcher with a host (Plasma's tray, GNOME's
// AppIndicator extension, waybar): the framework then puts the tray icon there, and the host
// sends a single click (Activate) where an XEmbed tray reports a double click.
namespace StatusNotifierHost {
// Asked as the framework asks it, once, when the tray icon is made; waits for the answer.
bool Present();

// Follows the watcher's coming and going on the bus without waiting on it: a host that was there
// at the start may go (its panel crashed) and come back, or come only after the program. A
// watcher counts once it says it has a host, not when its name appears: the framework's own
// first ask wants the host too.
class Watch : public QObject {
    Q_OBJECT
public:
    explicit Watch(bool presentAtStart, QObject* parent = nullptr);
    bool Present() const { return present_; }

private Q_SLOTS:
    void HostRegistered();

private:
    void AskHost();
    void Set(bool present);
    QDBusServiceWatcher watcher_;
    bool present_;
};
} // namespace StatusNotifierHost
