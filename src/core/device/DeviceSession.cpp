/*
 * Finds watchdogs on the bus, keeps one active and talks to it. A change notice or the retry timer
 * runs Rescan, which checks devices out through Enumerated, and ApplyCount marks the session ready
 * and the two requests due. Scheduler, called from outside, sends those requests and then the
 * heartbeat through Send. Input reports come back through ShowRead and ApplyReply, which update
 * the stored settings and reset list before the signals go out.
 */
#include "core/device/DeviceSession.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/device/HidController.h"

DeviceSession::DeviceSession(HidController& hid, Clock& clock) : hid_(hid), clock_(clock) {
    // The scheduler keeps its period exactly: a precise timer, never restarted needlessly.
    timer1_.setInterval(500);
    reopen_.setSingleShot(true);
    reopen_.setInterval(OpenRetry::kDelay);
    connect(&reopen_, &QTimer::timeout, this, [this] {
        // The sink is set by ListenToController; before that call a retry has nowhere to report to
        // and runs directly.
        if (errors_) {
            RunGuarded(errors_, [this] { Rescan(); });
        } else {
            Rescan();
        }
    });
}

// To be called once: a second call would connect both lambdas again, and each report would be
// handled twice.
void DeviceSession::ListenToController(ErrorSink errors) {
    errors_ = errors;
    connect(&hid_, &HidController::DeviceChange, this,
            [this, errors] { RunGuarded(errors, [this] { Rescan(); }); });
    connect(&hid_, &HidController::DeviceData, this,
            [this, errors](HidDevice* device, quint8 id, const QByteArray& data) {
                RunGuarded(errors, [&] { ShowRead(device, id, data); });
            });
}

void DeviceSession::Rescan() {
    // This rescan meets every node again: a retry still pending from an earlier one would only
    // hand the watchdog back and ask it for its settings a second time.
    reopen_.stop();
    // Hand-back may deliver reports that were already waiting; ActiveDevice is none by then,
    // so anything they cause is not sent.
    activeDevice_ = nullptr;
    // The members are emptied before the hand-back, so whatever runs during it finds no listed
    // device; the copy still names the ones to return.
    const std::vector<HidDevice*> held = devices_;
    devices_.clear();
    names_.clear();
    hid_.HandBackAll(held);
    emit DevicesCleared();

    bool any = false;
    hid_.Enumerate([&](HidDevice& device, int index) {
        any = true;
        return Enumerated(device, index);
    });
    // Enumerated applies the count for each device it meets. On an empty bus it never runs, so the
    // drop to zero, which ends the ready state, has to be applied here.
    if (!any) {
        ApplyCount(0);
    }
    busScanned_ = true;
    // Started only after the whole bus was walked: two nodes that refuse in one rescan share a
    // single retry 250 ms later.
    if (reopenDue_) {
        reopenDue_ = false;
        reopen_.start();
    }
    log_.Listed(devices_);
    if (!devices_.empty()) {
        // The signal goes out before the selection. Until Select runs there is no active device,
        // so a command sent by a receiver is not written.
        emit DeviceSelected(0);
        Select(0);
    }
}

// The count is applied after other devices too: a keyboard, a watchdog and a mouse, met in that
// order, give the counts 0, 1 and 1. A check-out that fails without an error text is passed over
// silently.
bool DeviceSession::Enumerated(HidDevice& device, int index) {
    const QString product = device.ProductString();
    if (!product.isEmpty() && Protocol::IsWatchdog(product)) {
        if (HidDevice* taken = hid_.CheckOut(index)) {
            openRetry_.Opened(device.Node());
            devices_.push_back(taken);
            names_ << product;
            emit DeviceListed(product);
        } else if (const QString why = hid_.CheckOutError(); !why.isEmpty()) {
            // Not a device we can use, so it stays unlisted; but a watchdog we may not open is a
            // setup fault the user must hear about, once per node, once it keeps refusing.
            if (!openRetry_.Refused(device.Node())) {
                qCInfo(lcDevice).noquote() << "watchdog" << device.Node() << "did not open (" + why
                                           << "), trying again shortly";
                reopenDue_ = true;
            } else if (log_.OpenRefused(device.Node(), product, why)) {
                emit OpenRefused(device.Node());
            }
        }
    }
    ApplyCount(static_cast<int>(devices_.size()));
    return true;
}

QStringList DeviceSession::DeviceNames() const {
    return names_;
}

QStringList DeviceSession::DeviceNodes() const {
    QStringList nodes;
    for (const HidDevice* device : devices_) {
        nodes << device->Node();
    }
    return nodes;
}

// A row outside the list leaves the current selection as it is.
void DeviceSession::Select(int row) {
    if (row >= 0 && row < static_cast<int>(devices_.size())) {
        activeDevice_ = devices_[static_cast<size_t>(row)];
        log_.Fed(activeDevice_);
    }
}

// Zero forgets everything learned from the device and drops the pending requests. Any other count
// makes both requests due again, even when it has not changed since the device before.
void DeviceSession::ApplyCount(int count) {
    if (count == 0) {
        deviceReady_ = false;
        lastSettings_.reset();
        ClearResetList();
        settingsRequestDue_ = false;
        statisticsRequestDue_ = false;
    } else {
        deviceReady_ = true;
        settingsRequestDue_ = true;
        statisticsRequestDue_ = true;
        // The short interval brings the requests out soon after a device is found; SendRequests
        // puts it back to 500 ms.
        SetTimer1Interval(10);
    }
    emit WatchdogCount(count);
}

void DeviceSession::SetTimer1Interval(int ms) {
    if (timer1_.interval() != ms) {
        timer1_.setInterval(ms);
    }
}

bool DeviceSession::Send(const std::vector<uint8_t>& bytes) {
    return deviceReady_ && link_.Send(activeDevice_, bytes);
}

// The requests go first because a settings request still due holds the heartbeat back. Once the
// session is ready SendRequests clears that flag, so the heartbeat follows in the same tick.
void DeviceSession::Scheduler(bool keepComputerOn) {
    SendRequests();
    if (!settingsRequestDue_ && deviceReady_ && !heartbeatStopped_) {
        const QDateTime now = clock_.Now();
        if (Send(Protocol::Heartbeat(keepComputerOn, now))) {
            heartbeats_.lastWritten = now;
        } else if (activeDevice_ != nullptr) {
            ++heartbeats_.failures;
        }
    }
}

void DeviceSession::SendRequests() {
    if (settingsRequestDue_ && deviceReady_) {
        Send(Protocol::RequestSettings());
        // Cleared whatever Send returned: the request is tried once, and a failed write doesn't
        // hold back the heartbeats.
        settingsRequestDue_ = false;
        SetTimer1Interval(500);
    }
    if (statisticsRequestDue_ && deviceReady_) {
        // The device answers with its whole list each time it is asked (again after every
        // rescan): the list shown and counted is that answer, not the answers added up.
        ClearResetList();
        Send(Protocol::RequestStatistics());
        statisticsRequestDue_ = false;
        SetTimer1Interval(500);
    }
}

void DeviceSession::RequestSettings() {
    settingsRequestDue_ = true;
}

void DeviceSession::SendSound(bool on) {
    Send(on ? Protocol::SoundOn() : Protocol::SoundOff());
}

void DeviceSession::SendCountdown(int index) {
    if (index >= 0) {
        Send(Protocol::SetCountdown(index));
    }
}

// The local list is emptied at once, without waiting for the device's reply. A settings request
// still waiting is dropped, while a statistics request stays due.
bool DeviceSession::ClearStatistics() {
    if (!deviceReady_) {
        return false;
    }
    Send(Protocol::ClearStatistics());
    ClearResetList();
    settingsRequestDue_ = false;
    SetTimer1Interval(500);
    return true;
}

// Only marks the request; it is written by the next SendRequests, and only while a device is
// ready.
void DeviceSession::RefreshStatistics() {
    ClearResetList();
    statisticsRequestDue_ = true;
}

void DeviceSession::SendExitNotice() {
    Send(Protocol::ExitNotice());
}

void DeviceSession::SendShutdownNotice() {
    Send(Protocol::ShutdownNotice());
}

// The lines and the records share their indexes, so they are always emptied together.
void DeviceSession::ClearResetList() {
    resetList_.clear();
    resetRecords_.clear();
    emit ResetListCleared();
}

// An accepted report that matches no known reply still gets its hex line. That line is made from
// the data as received, not from the capped copy, and comes last: if a reply's handling throws, it
// is not emitted.
void DeviceSession::ShowRead(HidDevice* device, quint8 reportId, const QByteArray& data) {
    if (!link_.Accept(device, data)) {
        return;
    }
    if (const auto reply = Protocol::DecodeReply(link_.LastInputReport())) {
        ApplyReply(*reply);
    }
    emit ReportReceived(Protocol::HexLine(reportId,
                                          reinterpret_cast<const uint8_t*>(data.constData()),
                                          static_cast<size_t>(data.size())));
}

void DeviceSession::ApplyReply(const Protocol::Reply& reply) {
    // What the reply is, in the log and in what the session holds; then what it does; then the
    // signal that shows it.
    switch (reply.kind) {
    case Protocol::ReplyKind::Settings:
        qCInfo(lcDevice) << "settings reply: firmware" << reply.settings.firmwareVersion
                         << "countdown choice" << reply.settings.countdownIndex << "sound"
                         << (reply.settings.soundFlag == 1 ? "on" : "off");
        lastSettings_ = reply.settings;
        break;
    case Protocol::ReplyKind::StatisticsCleared:
        qCInfo(lcDevice) << "the watchdog cleared its reset list";
        break;
    case Protocol::ReplyKind::StatisticsRecord:
        resetList_ << Protocol::StatisticsLine(reply.record);
        resetRecords_.push_back(reply.record);
        break;
    case Protocol::ReplyKind::KeepOnReleased:
        qCInfo(lcDevice) << "the watchdog released the keep-on flag";
        break;
    case Protocol::ReplyKind::CloseRequest:
        qCInfo(lcSession) << "ending: the watchdog asked the program to close";
        break;
    }
    // Runs after the session's own state is updated, so the effects can read the new settings or
    // record. If they throw, the signal below is not sent.
    if (effects_) {
        effects_(reply);
    }
    switch (reply.kind) {
    case Protocol::ReplyKind::Settings:
        // Only a flag of exactly 1 counts as sound on.
        emit SettingsReceived(reply.settings.soundFlag == 1, reply.settings.countdownIndex,
                              Protocol::FirmwareCaption(reply.settings.firmwareVersion));
        break;
    case Protocol::ReplyKind::StatisticsCleared:
        emit StatisticsCleared();
        break;
    case Protocol::ReplyKind::StatisticsRecord:
        // This is the line appended in the first switch, so the effects must not empty the list in
        // between.
        emit StatisticsRecordReceived(resetList_.back());
        break;
    case Protocol::ReplyKind::KeepOnReleased:
        emit KeepOnReleased();
        break;
    case Protocol::ReplyKind::CloseRequest:
        emit CloseRequested();
        break;
    }
}
