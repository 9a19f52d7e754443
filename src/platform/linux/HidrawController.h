#pragma once

#include "core/device/HidController.h"

#include <memory>
#include <string>
#include <vector>

class HidrawDevice;
class UdevClient;
struct HidrawInbox;

// The HID controller over hidraw: a udev monitor on "hidraw" for changes, hidapi for
// enumeration and writes, the hidraw node itself for reads.
// Everything but the per-device reader threads runs on the thread that owns the object.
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

private:
    struct Entry {
        std::string syspath;
        std::string devnode;
        bool present = true;
        std::unique_ptr<HidrawDevice> device;
    };

    void OnUevent(const QByteArray& action, const QByteArray& subsystem);
    void OnDrained();
    void Refresh();
    int FindEntry(const HidDevice* device) const;
    void Deliver(HidrawDevice* device, const std::shared_ptr<HidrawInbox>& inbox);
    void PostDelivery(HidrawDevice* device, const std::shared_ptr<HidrawInbox>& inbox);

    UdevClient* udev_ = nullptr;
    // A hidraw node came or went since the last drain.
    bool changed_ = false;
    std::vector<Entry> entries_;
    QString checkOutError_;
};
