#include "platform/linux/hid/HidrawController.h"

#include "core/Log.h"
#include "platform/linux/hid/HidrawDevice.h"
#include "platform/linux/hid/HidrawScan.h"
#include "platform/linux/udev/UdevHandle.h"
#include "platform/linux/udev/UdevClient.h"

#include <QMetaObject>

#include <hidapi/hidapi.h>
#include <libudev.h>

#include <algorithm>
#include <mutex>

namespace {

// Reports handed over per turn of the event loop.
constexpr int kReportsPerTurn = 64;

// hid_init/hid_exit once for all controllers of the process.
std::mutex gHidApiMutex;
int gHidApiUsers = 0;

void AcquireHidApi() {
    std::lock_guard lock(gHidApiMutex);
    if (gHidApiUsers++ == 0) {
        hid_init();
    }
}

void ReleaseHidApi() {
    std::lock_guard lock(gHidApiMutex);
    if (--gHidApiUsers == 0) {
        hid_exit();
    }
}

// hidraw0 < hidraw2 < hidraw10: a shared prefix followed by numbers compares by number.
bool NaturalLess(const std::string& a, const std::string& b) {
    const auto digitsFrom = [](const std::string& s) {
        size_t i = s.size();
        while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') {
            --i;
        }
        return i;
    };
    const size_t da = digitsFrom(a);
    const size_t db = digitsFrom(b);
    if (da < a.size() && db < b.size() && a.compare(0, da, b, 0, db) == 0) {
        const std::string na = a.substr(da);
        const std::string nb = b.substr(db);
        const auto strip = [](const std::string& s) {
            const size_t nz = s.find_first_not_of('0');
            return nz == std::string::npos ? std::string() : s.substr(nz);
        };
        const std::string sa = strip(na);
        const std::string sb = strip(nb);
        if (sa.size() != sb.size()) {
            return sa.size() < sb.size();
        }
        if (sa != sb) {
            return sa < sb;
        }
    }
    return a < b;
}

} // namespace

HidrawController::HidrawController(QObject* parent) : HidController() {
    setParent(parent);
    AcquireHidApi();
    udev_ = new UdevClient(this);
    connect(udev_, &UdevClient::Uevent, this, &HidrawController::OnUevent);
    connect(udev_, &UdevClient::Drained, this, &HidrawController::OnDrained);
    udev_->Watch({"hidraw"});
}

HidrawController::~HidrawController() {
    // A walk under way ends first; its result, still posted, goes with this object.
    (void)scanner_.Wait();
    delete udev_; // no more events while the devices go
    udev_ = nullptr;
    entries_.clear(); // each device stops its reader and closes
    ReleaseHidApi();
}

void HidrawController::Start() {
    // The first list comes from the scan; its result is handled from the event loop.
    RequestScan();
}

void HidrawController::OnUevent(const QByteArray& action, const QByteArray& subsystem,
                                const QByteArray& syspath) {
    if (subsystem == "hidraw" && (action == "add" || action == "remove")) {
        changed_ = true;
        if (action == "remove") {
            removalSeen_ = true;
            removed_.insert(syspath.toStdString());
        } else {
            removed_.erase(syspath.toStdString());
        }
    }
}

void HidrawController::OnDrained() {
    // One scan for everything the wake drained.
    if (changed_) {
        changed_ = false;
        RequestScan();
    }
}

void HidrawController::RequestScan() {
    if (scanning_) {
        rescanWanted_ = true;
        return;
    }
    scanning_ = true;
    rescanWanted_ = false;
    // Under a slow sysfs (many devices, an emulation) a walk takes tens of ms: never on this
    // thread, which feeds the watchdog. A context of its own: libudev's are not shared.
    scanner_.Run(
        [] {
            const UdevPtr<udev> context(udev_new());
            return ScanHidraw(context.get());
        },
        [this](Result<std::vector<HidrawNode>> scan) { OnScanned(std::move(scan)); },
        // No thread to be had: a slow walk here beats a change never seen.
        decltype(scanner_)::NoThread::RunHere);
}

void HidrawController::OnScanned(Result<std::vector<HidrawNode>> scan) {
    scanning_ = false;
    ++scans_;
    if (rescanWanted_) {
        RequestScan(); // this list may miss the latest change; the next one is current
        return;
    }
    if (!scan.Ok()) {
        // The list as it was beats an empty one; the next change walks again.
        qCWarning(lcDevice).noquote() << "hidraw scan failed:" << scan.Why();
        return;
    }
    std::vector<HidrawNode> nodes = std::move(scan).Value();
    // A removed node the walk no longer finds is gone for good; one it still finds is stale.
    std::erase_if(removed_, [&](const std::string& gone) {
        return std::none_of(nodes.begin(), nodes.end(),
                            [&](const HidrawNode& n) { return n.syspath == gone; });
    });
    std::erase_if(nodes, [&](const HidrawNode& n) { return removed_.count(n.syspath) > 0; });
    // An "add" of a node already listed (a repeated uevent, `udevadm trigger`) is no change:
    // a rescan would hand the watchdog back, open it again and ask for its settings again.
    const bool changed = Apply(nodes);
    if (changed || removalSeen_ || !raised_) {
        removalSeen_ = false;
        raised_ = true;
        RaiseDeviceChange();
    }
}

bool HidrawController::Apply(const std::vector<HidrawNode>& found) {
    const auto present = [this] {
        std::vector<std::string> paths;
        for (const Entry& e : entries_) {
            if (e.present) {
                paths.push_back(e.syspath);
            }
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const std::vector<std::string> before = present();
    scanned_ = true;
    for (Entry& entry : entries_) {
        entry.present = std::any_of(found.begin(), found.end(), [&](const HidrawNode& f) {
            return f.syspath == entry.syspath;
        });
    }
    // A checked-out device that went away stays until it is handed back.
    std::erase_if(entries_, [](const Entry& e) { return !e.present && !e.device->checkedOut; });
    for (const HidrawNode& f : found) {
        const bool known = std::any_of(entries_.begin(), entries_.end(),
                                       [&](const Entry& e) { return e.syspath == f.syspath; });
        if (!known) {
            entries_.push_back(
                Entry{f.syspath, f.devnode, true,
                      std::make_unique<HidrawDevice>(f.syspath, f.devnode, f.product)});
        }
    }
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
        if (a.devnode != b.devnode) {
            return NaturalLess(a.devnode, b.devnode);
        }
        return a.syspath < b.syspath;
    });
    return present() != before;
}

void HidrawController::Enumerate(const EnumerateFn& fn) {
    // Asked before any scan came back (no Start yet): the list is made here, once.
    if (!scanned_) {
        ++scans_;
        Apply(ScanHidraw(udev_->Context()));
    }
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (!entries_[i].present) {
            continue;
        }
        if (!fn(*entries_[i].device, static_cast<int>(i))) {
            break;
        }
    }
}

HidDevice* HidrawController::CheckOut(int index) {
    checkOutError_.clear();
    if (index < 0 || static_cast<size_t>(index) >= entries_.size()) {
        return nullptr;
    }
    Entry& entry = entries_[static_cast<size_t>(index)];
    HidrawDevice* device = entry.device.get();
    if (!entry.present || device->checkedOut) {
        return nullptr;
    }
    if (!device->Open([this, device](const std::shared_ptr<HidrawInbox>& inbox) {
            PostDelivery(device, inbox);
        })) {
        if (device->openError != 0) {
            checkOutError_ = qt_error_string(device->openError);
        }
        return nullptr;
    }
    device->checkedOut = true;
    return device;
}

int HidrawController::FindEntry(const HidDevice* device) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].device.get() == device) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void HidrawController::PostDelivery(HidrawDevice* device,
                                    const std::shared_ptr<HidrawInbox>& inbox) {
    QMetaObject::invokeMethod(
        this, [this, device, inbox] { Deliver(device, inbox); }, Qt::QueuedConnection);
}

void HidrawController::Deliver(HidrawDevice* device, const std::shared_ptr<HidrawInbox>& inbox) {
    // The inbox outlives the device: a delivery posted before a hand-back finds it closed.
    // A flood is handed over in slices, so the timers (the heartbeat) and the window get their
    // turn between them.
    for (int n = 0; n < kReportsPerTurn; ++n) {
        quint8 reportId = 0;
        QByteArray data;
        if (!inbox->open || !device->TakeReport(*inbox, reportId, data)) {
            return;
        }
        emit DeviceData(device, reportId, data);
    }
    if (inbox->open) {
        PostDelivery(device, inbox); // the reader posts nothing while this delivery is due
    }
}

void HidrawController::HandBackAll(const std::vector<HidDevice*>& devices) {
    // Every reader is woken first, so they wind down together.
    for (HidDevice* device : devices) {
        const int found = FindEntry(device);
        if (found >= 0) {
            HidrawDevice* dev = entries_[static_cast<size_t>(found)].device.get();
            if (dev->checkedOut && !dev->handingBack) {
                dev->RequestStop();
            }
        }
    }
    for (HidDevice* device : devices) {
        HandBack(device);
    }
}

void HidrawController::HandBack(HidDevice* device) {
    const int found = FindEntry(device);
    if (found < 0) {
        return;
    }
    HidrawDevice* dev = entries_[static_cast<size_t>(found)].device.get();
    if (!dev->checkedOut || dev->handingBack) {
        return;
    }
    dev->handingBack = true;
    dev->StopReading();

    const auto finish = [this, dev] {
        dev->Close();
        const int at = FindEntry(dev);
        if (at < 0) {
            return;
        }
        Entry& entry = entries_[static_cast<size_t>(at)];
        if (entry.present) {
            // A fresh object, not checked out, takes the same place.
            entry.device =
                std::make_unique<HidrawDevice>(entry.syspath, entry.devnode, dev->ProductString());
        } else {
            entries_.erase(entries_.begin() + at);
        }
    };
    // Reports read before the reader stopped are still handed over.
    const std::shared_ptr<HidrawInbox> inbox = dev->Inbox();
    quint8 reportId = 0;
    QByteArray data;
    while (inbox->open && dev->TakeReport(*inbox, reportId, data)) {
        emit DeviceData(dev, reportId, data);
    }
    finish();
}
