#pragma once

// Wraps the real HID controller so that a test sees every device object the program is handed
// and every write it makes through one, with the time, and notes any write to an object after
// its hand-back (that object is gone in the real controller: the write is refused here).

#include "core/ports/HidController.h"

#include <QElapsedTimer>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ObservedHid final : public HidController {
public:
    class Device final : public HidDevice {
    public:
        Device(ObservedHid& bus, HidDevice* real, int serial)
            : bus_(bus), real_(real), serial_(serial) {}
        QString ProductString() const override { return product_; }
        int OutputReportByteLength() override {
            return real_ ? real_->OutputReportByteLength() : 0;
        }
        bool Write(const uint8_t* data, int count) override {
            if (real_ == nullptr) {
                ++bus_.writesAfterHandBack;
                return false;
            }
            ++writes;
            bus_.lastWriteNs = bus_.clock_.nsecsElapsed();
            return real_->Write(data, count);
        }
        int Serial() const { return serial_; }
        int writes = 0;

    private:
        friend class ObservedHid;
        ObservedHid& bus_;
        HidDevice* real_;
        int serial_;
        QString product_;
    };

    explicit ObservedHid(HidController& real) : real_(real) {
        clock_.start();
        connect(&real_, &HidController::DeviceChange, this, [this] { RaiseDeviceChange(); });
        connect(&real_, &HidController::DeviceData, this,
                [this](HidDevice* d, quint8 id, const QByteArray& data) {
                    const auto it = live_.find(d);
                    emit DeviceData(it != live_.end() ? it->second.get() : nullptr, id, data);
                });
    }

    void Enumerate(const EnumerateFn& fn) override {
        // A wrapper per call for the look at the product string; only checked-out objects last.
        real_.Enumerate([&](HidDevice& device, int index) {
            Device probe(*this, &device, -1);
            probe.product_ = device.ProductString();
            return fn(probe, index);
        });
    }
    HidDevice* CheckOut(int index) override {
        HidDevice* real = real_.CheckOut(index);
        if (real == nullptr) {
            return nullptr;
        }
        auto wrapper = std::make_unique<Device>(*this, real, nextSerial_++);
        wrapper->product_ = real->ProductString();
        Device* out = wrapper.get();
        live_[real] = std::move(wrapper);
        ++checkOuts;
        return out;
    }
    void HandBack(HidDevice* device) override {
        auto* wrapper = static_cast<Device*>(device);
        for (auto it = live_.begin(); it != live_.end(); ++it) {
            if (it->second.get() == wrapper) {
                real_.HandBack(it->first); // delivers what was waiting, through the map
                wrapper->real_ = nullptr;
                retired_.push_back(std::move(it->second));
                live_.erase(it);
                ++handBacks;
                return;
            }
        }
    }
    void Start() override { real_.Start(); }

    qint64 NowNs() const { return clock_.nsecsElapsed(); }
    size_t LiveCount() const { return live_.size(); }

    int checkOuts = 0;
    int handBacks = 0;
    int writesAfterHandBack = 0;
    qint64 lastWriteNs = -1;

private:
    HidController& real_;
    QElapsedTimer clock_;
    std::map<HidDevice*, std::unique_ptr<Device>> live_;
    std::vector<std::unique_ptr<Device>> retired_;
    int nextSerial_ = 0;
};
