/*
 * Turns repeated rescans into log lines about changes by comparing each call with what earlier
 * calls left behind: the last node list, the node last fed, the last refusal and the nodes refused
 * so far.
 */
#include "core/device/WatchdogLog.h"

#include "core/ports/HidController.h"
#include "core/Log.h"

void WatchdogLog::Listed(const std::vector<HidDevice*>& devices) {
    QStringList now;
    for (const HidDevice* device : devices) {
        now << device->Node();
    }
    for (const HidDevice* device : devices) {
        if (!listed_.contains(device->Node())) {
            qCInfo(lcDevice).noquote()
                << "watchdog found:" << device->Node() << "product" << device->ProductString();
        }
    }
    for (const QString& node : listed_) {
        if (!now.contains(node)) {
            qCInfo(lcDevice).noquote() << "watchdog lost:" << node;
        }
    }
    // Forgetting the fed node here makes Fed log it again when the same node comes back.
    if (now.isEmpty() && !listed_.isEmpty()) {
        qCInfo(lcDevice) << "no watchdog attached: heartbeats stop";
        fed_.clear();
    }
    listed_ = now;
}

void WatchdogLog::Fed(const HidDevice* device) {
    const QString node = device != nullptr ? device->Node() : QString();
    if (device != nullptr && node != fed_) {
        qCInfo(lcDevice).noquote() << "feeding watchdog" << node;
    }
    // Null keeps the old node, so feeding that resumes on it adds no second line unless Listed
    // cleared it.
    if (device != nullptr) {
        fed_ = node;
    }
}

bool WatchdogLog::OpenRefused(const QString& node, const QString& product, const QString& reason) {
    // Every rescan meets the node again: one line per node and reason, not one per rescan.
    const QString key = node + QLatin1Char('\n') + reason;
    if (key != lastRefusal_) {
        qCWarning(lcDevice).noquote()
            << "cannot open watchdog" << node << "product" << product << "-"
            << (reason.isEmpty() ? QStringLiteral("unknown reason") : reason);
        lastRefusal_ = key;
    }
    // Kept apart from lastRefusal_: a known node with a new reason is logged again but still
    // returns false.
    if (refusedNodes_.contains(node)) {
        return false;
    }
    refusedNodes_.insert(node);
    return true;
}
