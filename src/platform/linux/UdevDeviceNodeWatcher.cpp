/*
 * Turns bursts of device events into single DevNodesChanged notices. UdevClient's Uevent marks a
 * batch as relevant in burst_, Drained then starts the timers, and whichever timer ends first
 * calls Notify().
 */
#include "platform/linux/UdevDeviceNodeWatcher.h"

#include <cstring>

bool IsDeviceNodeChange(const char* action) {
    return action != nullptr &&
           (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0);
}

UdevDeviceNodeWatcher::UdevDeviceNodeWatcher(std::chrono::milliseconds quiet,
                                             std::chrono::milliseconds longest, QObject* parent) {
    setParent(parent);
    quiet_.setSingleShot(true);
    quiet_.setInterval(quiet);
    longest_.setSingleShot(true);
    longest_.setInterval(longest);
    connect(&quiet_, &QTimer::timeout, this, &UdevDeviceNodeWatcher::Notify);
    connect(&longest_, &QTimer::timeout, this, &UdevDeviceNodeWatcher::Notify);

    // Every subsystem: any device node that comes or goes counts.
    connect(&udev_, &UdevClient::Uevent, this, [this](const QByteArray& action) {
        // One add or remove marks the whole batch: change, add, change leaves burst_ true.
        burst_ = IsDeviceNodeChange(action.constData()) || burst_;
    });
    connect(&udev_, &UdevClient::Drained, this, &UdevDeviceNodeWatcher::OnDrained);
    udev_.Watch();
}

UdevDeviceNodeWatcher::~UdevDeviceNodeWatcher() = default;

void UdevDeviceNodeWatcher::OnDrained() {
    // Which device changed does not matter, as a notice always leads to a full census.
    if (!burst_) {
        return;
    }
    burst_ = false;
    quiet_.start();
    // quiet_ restarts with each relevant batch, but longest_ keeps running from the first. With
    // 300 ms and 2000 ms, batches every 200 ms would put quiet_ off again and again, and longest_
    // still gives a notice after 2000 ms.
    if (!longest_.isActive()) {
        longest_.start();
    }
}

void UdevDeviceNodeWatcher::Notify() {
    // Both stop, or the timer that did not fire would send a second notice for the same burst.
    quiet_.stop();
    longest_.stop();
    emit DevNodesChanged();
}
