#pragma once

#include "core/ports/HidController.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

// A scripted HID bus. Devices are plugged and unplugged by the test; every write to a checked-out
// device object is recorded, with the object it went to.
class FakeHidController final : public HidController {
public:
    struct Plugged {
        QString product;
        int outputLength = 65;
        bool present = true;
        // The system's reason when the node refuses to open; empty: it opens.
        QString openError;
    };
    struct Written {
        int device; // index into plugged
        const HidDevice* object;
        QByteArray bytes;
    };

    class Device final : public HidDevice {
    public:
        Device(FakeHidController& bus, int slot) : bus_(bus), slot_(slot) {}
        QString ProductString() const override {
            return bus_.plugged[static_cast<size_t>(slot_)].product;
        }
        int OutputReportByteLength() override {
            return bus_.plugged[static_cast<size_t>(slot_)].outputLength;
        }
        QString Node() const override { return QStringLiteral("/dev/hidraw%1").arg(slot_); }
        bool Write(const uint8_t* data, int count) override {
            if (!bus_.plugged[static_cast<size_t>(slot_)].present || handedBack) {
                return false;
            }
            bus_.writes.push_back(
                Written{slot_, this, QByteArray(reinterpret_cast<const char*>(data), count)});
            return true;
        }
        int Slot() const { return slot_; }
        bool checkedOut = false;
        bool handedBack = false;

    private:
        FakeHidController& bus_;
        int slot_;
    };

    std::vector<Plugged> plugged;
    std::vector<Written> writes;
    int enumerations = 0;
    int handBacks = 0;

    // Adds a device (not yet announced); returns its slot.
    int Plug(const QString& product, int outputLength = 65) {
        plugged.push_back(Plugged{product, outputLength, true, {}});
        return static_cast<int>(plugged.size()) - 1;
    }
    void Unplug(int slot) { plugged[static_cast<size_t>(slot)].present = false; }
    // What the bus does after a plug or unplug: the change event.
    void Announce() { RaiseDeviceChange(); }

    void Enumerate(const EnumerateFn& fn) override {
        ++enumerations;
        RefreshList();
        for (size_t i = 0; i < list_.size(); ++i) {
            if (!fn(*list_[i], static_cast<int>(i))) {
                break;
            }
        }
    }
    HidDevice* CheckOut(int index) override {
        checkOutError_.clear();
        if (index < 0 || index >= static_cast<int>(list_.size()) ||
            list_[static_cast<size_t>(index)]->checkedOut) {
            return nullptr;
        }
        Device* d = list_[static_cast<size_t>(index)].get();
        const QString& refused = plugged[static_cast<size_t>(d->Slot())].openError;
        if (!refused.isEmpty()) {
            checkOutError_ = refused;
            return nullptr;
        }
        d->checkedOut = true;
        return d;
    }
    QString CheckOutError() const override { return checkOutError_; }
    void HandBack(HidDevice* device) override {
        ++handBacks;
        for (auto& d : list_) {
            if (d.get() == device) {
                // A fresh object takes its place; the old one stays alive (marked) so that tests
                // can see that nothing more is written to it.
                d->handedBack = true;
                retired_.push_back(std::move(d));
                d = std::make_unique<Device>(*this, retired_.back()->Slot());
                return;
            }
        }
    }
    void Start() override {
        QMetaObject::invokeMethod(
            this, [this] { RaiseDeviceChange(); }, Qt::QueuedConnection);
    }

    // An input report from the device in `slot`, as the controller hands it over.
    void Deliver(int slot, quint8 reportId, const QByteArray& data) {
        emit DeviceData(ObjectFor(slot), reportId, data);
    }
    // The checked-out object of a slot, or null.
    Device* ObjectFor(int slot) {
        for (auto& d : list_) {
            if (d->Slot() == slot && d->checkedOut) {
                return d.get();
            }
        }
        return nullptr;
    }
    std::vector<Written> WritesTo(int slot) const {
        std::vector<Written> out;
        for (const auto& w : writes) {
            if (w.device == slot) {
                out.push_back(w);
            }
        }
        return out;
    }

private:
    // The controller's own list: present devices in plug order, keeping existing objects.
    void RefreshList() {
        std::vector<std::unique_ptr<Device>> next;
        for (size_t slot = 0; slot < plugged.size(); ++slot) {
            if (!plugged[slot].present) {
                continue;
            }
            std::unique_ptr<Device> found;
            for (auto& d : list_) {
                if (d && d->Slot() == static_cast<int>(slot)) {
                    found = std::move(d);
                }
            }
            next.push_back(found ? std::move(found)
                                 : std::make_unique<Device>(*this, static_cast<int>(slot)));
        }
        for (auto& d : list_) {
            if (d) {
                retired_.push_back(std::move(d));
            }
        }
        list_ = std::move(next);
    }

    std::vector<std::unique_ptr<Device>> list_;
    std::vector<std::unique_ptr<Device>> retired_;
    QString checkOutError_;
};
