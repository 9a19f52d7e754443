#pragma once

#include "core/ports/DesktopNotifier.h"

#include <QHash>
#include <QObject>

// org.freedesktop.Notifications on the session bus. Calls are sent without waiting for their
// answer: a slow or absent service never holds the thread that feeds the watchdog.
class DBusDesktopNotifier final : public QObject, public DesktopNotifier {
    Q_OBJECT
public:
    DBusDesktopNotifier();
    bool Available() const override;
    void Notify(const QString& kind, const QString& summary, const QString& body,
                Urgency urgency) override;

signals:
    // The service answered a notice of the kind with its id.
    void Delivered(const QString& kind);

private:
    // The service's id of each kind's last notice, which the next one of that kind replaces.
    QHash<QString, uint> ids_;
    bool failureLogged_ = false;
};
