#include "platform/linux/HidrawController.h"

#include "core/Log.h"
#include "core/device/ReportDescriptor.h"
#include "platform/linux/HidHandle.h"
#include "platform/linux/HidrawScan.h"
#include "platform/linux/UdevHandle.h"
#include "platform/linux/UdevClient.h"
#include "base/UniqueFd.h"

#include <QMetaObject>

#include <hidapi/hidapi.h>
#include <libudev.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Large enough for any report hidraw hands out.
constexpr size_t kReadBufferSize = 16384;
// Reports handed over per turn of the event loop.
constexpr int kReportsPerTurn = 64;
// Largest report descriptor the kernel keeps.
constexpr size_t kMaxDescriptorSize = 4096;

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

std::vector<uint8_t> ReadDescriptor(const std::string& syspath) {
    std::vector<uint8_t> bytes;
    const std::string path = syspath + "/device/report_descriptor";
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return bytes;
    }
    bytes.resize(kMaxDescriptorSize);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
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

// Reports read by a device's reader thread, waiting for the GUI thread.
struct HidrawInbox {
    std::mutex mutex;
    std::deque<QByteArray> reports;
    bool deliveryPosted = false;
    // Owner thread only: false once the device has been handed back.
    bool open = true;
};

class HidrawDevice : public HidDevice {
public:
    // Called on the reader thread when a report waits and no delivery is posted yet.
    using PostFn = std::function<void(const std::shared_ptr<HidrawInbox>&)>;

    HidrawDevice(std::string syspath, std::string devnode, QString product)
        : syspath_(std::move(syspath)), devnode_(std::move(devnode)), product_(std::move(product)) {
    }
    ~HidrawDevice() override { Close(); }

    QString ProductString() const override { return product_; }
    QString Node() const override { return QString::fromStdString(devnode_); }

    // Learned when the device is opened; 0 when it could not be read then.
    int OutputReportByteLength() override { return outputLength_; }

    bool Write(const uint8_t* data, int count) override {
        if (!writeHandle_ || data == nullptr || count <= 0) {
            return false;
        }
        return hid_write(writeHandle_.get(), data, static_cast<size_t>(count)) == count;
    }

    // Opens the device and starts its reader. The reader has a descriptor of its own, the
    // writer a hidapi handle: a read and a write never share per-handle state, and a write
    // never waits for the reader. The reader sleeps until a report or the stop event comes.
    // The descriptor is read here once: a device keeps its reports while it is open.
    bool Open(PostFn post) {
        const std::vector<uint8_t> d = ReadDescriptor(syspath_);
        const ReportDescriptorInfo info = ParseReportDescriptor(d.data(), d.size());
        usesReportIds_ = info.usesReportIds;
        outputLength_ = d.empty() ? 0 : info.outputReportByteLength;
        openError = 0;
        // Our own open first: its errno is the system's reason when the node refuses us
        // (hidapi keeps it only in a message of its own).
        readFd_.reset(open(devnode_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
        if (!readFd_.valid()) {
            openError = errno;
            return false;
        }
        writeHandle_.reset(hid_open_path(devnode_.c_str()));
        if (!writeHandle_) {
            openError = errno != 0 ? errno : EIO;
            Close();
            return false;
        }
        stopFd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!stopFd_.valid()) {
            Close();
            return false;
        }
        inbox_ = std::make_shared<HidrawInbox>();
        reader_ = std::thread(&HidrawDevice::ReadLoop, readFd_.get(), stopFd_.get(), inbox_,
                              std::move(post));
        return true;
    }

    // Wakes the reader to stop, without waiting for it.
    void RequestStop() {
        if (stopFd_.valid() && !stopRequested_) {
            stopRequested_ = true;
            const uint64_t one = 1;
            while (write(stopFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
            }
        }
    }

    void StopReading() {
        RequestStop();
        if (reader_.joinable()) {
            reader_.join();
        }
    }

    void Close() {
        StopReading(); // the reader uses both descriptors until it has ended
        readFd_.reset();
        stopFd_.reset();
        writeHandle_.reset();
        if (inbox_) {
            inbox_->open = false;
        }
    }

    // Takes the next waiting report; false when none waits (then a new report posts again).
    bool TakeReport(HidrawInbox& inbox, quint8& reportId, QByteArray& data) const {
        QByteArray raw;
        {
            std::lock_guard lock(inbox.mutex);
            if (inbox.reports.empty()) {
                inbox.deliveryPosted = false;
                return false;
            }
            raw = std::move(inbox.reports.front());
            inbox.reports.pop_front();
        }
        // hidraw puts the report ID first only for devices that use report IDs.
        if (usesReportIds_) {
            reportId = static_cast<quint8>(raw.at(0));
            data = raw.mid(1);
        } else {
            reportId = 0;
            data = std::move(raw);
        }
        return true;
    }

    const std::string& Syspath() const { return syspath_; }
    const std::string& Devnode() const { return devnode_; }
    const std::shared_ptr<HidrawInbox>& Inbox() const { return inbox_; }

    bool checkedOut = false;
    bool handingBack = false;
    // errno of the last Open that could not open the node; 0 otherwise.
    int openError = 0;

private:
    static void ReadLoop(int fd, int stopFd, std::shared_ptr<HidrawInbox> inbox, PostFn post) {
        std::vector<unsigned char> buffer(kReadBufferSize);
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                return; // unplugged or broken: nothing more will come
            }
            if ((fds[0].revents & POLLIN) == 0) {
                continue;
            }
            // One report per read, one read per wake: hidraw hands out whole reports.
            const ssize_t n = read(fd, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    continue;
                }
                return;
            }
            if (n == 0) {
                continue;
            }
            bool needPost = false;
            {
                std::lock_guard lock(inbox->mutex);
                inbox->reports.emplace_back(reinterpret_cast<const char*>(buffer.data()),
                                            static_cast<qsizetype>(n));
                needPost = !inbox->deliveryPosted;
                inbox->deliveryPosted = true;
            }
            // Never waits for the GUI thread, so a hand-back can always join.
            if (needPost) {
                post(inbox);
            }
        }
    }

    std::string syspath_;
    std::string devnode_;
    QString product_;
    bool usesReportIds_ = false;
    int outputLength_ = 0;
    UniqueFd readFd_;
    UniqueFd stopFd_;
    bool stopRequested_ = false;
    HidHandle writeHandle_;
    std::shared_ptr<HidrawInbox> inbox_;
    std::thread reader_;
};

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
