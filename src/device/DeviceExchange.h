#pragma once

#include <cstdint>
#include <vector>

#include "device/Protocol.h"

class TMainForm;

// When each command goes to the watchdog and what each reply does to the program.
class DeviceExchange {
public:
    explicit DeviceExchange(TMainForm& form);

    // The device scheduler of Timer1: pending requests, then a Heartbeat on every tick.
    void Scheduler();

    void CheckBox33Click();
    void ComboBox2Change();
    void BitBtn22Click();
    void BitBtn33Click();
    void CheckBox44Click();
    void N6Click();
    void FormClose();
    // The session or the machine ends; the program agrees and ends.
    void WMShutdown();

    // Applied inside ShowRead, one decoded reply at a time.
    void ApplyReply(const Protocol::Reply& reply);

private:
    // Every command goes to ActiveDevice, and only while DeviceReady.
    void Send(const std::vector<uint8_t>& bytes);

    TMainForm& form_;
};
