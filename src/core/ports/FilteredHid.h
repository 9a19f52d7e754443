#pragma once

#include "core/ports/HidController.h"

#include <functional>

// A HID controller that shows only the devices a rule lets through: the service's
// "--device" choice, or none while another program feeds the watchdog. Indices stay those of
// the controller underneath, so check-out goes straight to it.
class FilteredHid : public HidController {
    Q_OBJECT
public:
    using Rule = std::function<bool(HidDevice& device)>;

    FilteredHid(HidController& inner, Rule rule);

    void Enumerate(const EnumerateFn& fn) override;
    HidDevice* CheckOut(int index) override { return inner_.CheckOut(index); }
    QString CheckOutError() const override { return inner_.CheckOutError(); }
    void HandBack(HidDevice* device) override { inner_.HandBack(device); }
    void HandBackAll(const std::vector<HidDevice*>& devices) override {
        inner_.HandBackAll(devices);
    }
    void Start() override { inner_.Start(); }

    // The rule's answer may have changed: a rescan, as for a plug.
    void RuleChanged() { RaiseDeviceChange(); }

private:
    HidController& inner_;
    Rule rule_;
};
