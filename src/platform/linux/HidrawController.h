#pragma once

#include "base/OffThread.h"
#include "core/device/HidController.h"

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

class HidrawDevice;
class UdevClient;
struct HidrawInbox;
struct HidrawNode;

// The HID controller over hidraw: a udev monitor on "hidraw" for changes, udev for the list and
// the product strings, hidapi for writes, the hidraw node itself for reads.
// The list is scanned on a thread of its own, once per drained change (and once after Start),
// and applied on the owner's thread just before DeviceChange; a scan overtaken by a newer
// change is dropped for the next one. Everything but the scans and the per-device reader
// threads runs on the thread that owns the object.
class HidrawController : public HidController {
    Q_OBJECT
public:
    explicit HidrawController(QObject* parent = nullptr);
    ~HidrawController() override;

    void Enumerate(const EnumerateFn& fn) override;
    HidDevice* CheckOut(int index) override;
    QString CheckOutError() const override { return checkOutError_; }
    void HandBack(HidDevice* device) override;
    void HandBackAll(const std::vector<HidDevice*>& devices) override;
    void Start() override;

    // Walks of the hidraw devices that came back so far (their change, if any, raised); for
    // tests and logs.
    int Scans() const { return scans_; }

private:
    struct Entry {
        std::string syspath;
        std::string devnode;
        bool present = true;
        std::unique_ptr<HidrawDevice> device;
    };

    void OnUevent(const QByteArray& action, const QByteArray& subsystem, const QByteArray& syspath);
    void OnDrained();
    void RequestScan();
    void OnScanned(Result<std::vector<HidrawNode>> scan);
    // True when the list of present nodes differs from the one before.
    bool Apply(const std::vector<HidrawNode>& nodes);
    int FindEntry(const HidDevice* device) const;
    void Deliver(HidrawDevice* device, const std::shared_ptr<HidrawInbox>& inbox);
    void PostDelivery(HidrawDevice* device, const std::shared_ptr<HidrawInbox>& inbox);

    UdevClient* udev_ = nullptr;
    // A hidraw node came or went since the last drain.
    bool changed_ = false;
    std::vector<Entry> entries_;
    QString checkOutError_;
    OffThread<std::vector<HidrawNode>> scanner_{this,
                                                OffThread<std::vector<HidrawNode>>::AtEnd::Wait};
    bool scanning_ = false;
    // A change came while the scan under way was already walking the devices.
    bool rescanWanted_ = false;
    // Nodes whose removal was announced: a walk that still finds one ran before the system
    // took it out of sysfs, and must not list it again.
    std::set<std::string> removed_;
    // A node's removal was announced since the last change was raised: the next list is a
    // change even if it looks the same (a node removed and added again in one drain).
    bool removalSeen_ = false;
    // The first change, which the core waits for at start, has been raised.
    bool raised_ = false;
    // The list has been made at least once.
    bool scanned_ = false;
    int scans_ = 0;
};
