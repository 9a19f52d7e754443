#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

class HidDevice;

// What the log says about the watchdogs: found and lost, which one is fed, and nodes that
// refuse to open. Only changes are logged, so a rescan of an unchanged bus adds no line.
class WatchdogLog {
public:
    // The watchdogs listed after a rescan, in list order.
    void Listed(const std::vector<HidDevice*>& devices);
    // The device that now gets the commands (null: none).
    void Fed(const HidDevice* device);
    // A watchdog whose node could not be opened; true the first time for that node in this
    // run, when the user is to be told.
    bool OpenRefused(const QString& node, const QString& product, const QString& reason);

private:
    QStringList listed_;
    QString fed_;
    QSet<QString> refusedNodes_;
    QString lastRefusal_;
};
