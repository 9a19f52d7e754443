#pragma once

// Emulated USB HID devices for tests that run under umockdev's preload. Include this before
// any Qt header (GLib's "signals" clashes with Qt's keyword).
#include "support/UmockdevBed.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Report descriptors of typical devices.
namespace descriptors {
// Vendor page, no report IDs, 64-byte input and output reports (a typical HID watchdog).
Bytes Vendor64();
// Vendor page, report IDs 1 (8-byte output, 16-byte input) and 2 (32-byte output).
Bytes VendorWithIds();
// Boot keyboard: 8-byte input, 1-byte LED output, no report IDs.
Bytes Keyboard();
} // namespace descriptors

// One USB HID device with a hidraw node, answering like hidraw does: the report descriptor
// ioctls, one report per read, written reports recorded with their boundaries.
class UmockdevHidDevice {
public:
    struct Options {
        std::string product = "HID HANGGUARD";
        Bytes descriptor = descriptors::Vendor64();
        uint16_t vendorId = 0x1209;
        uint16_t productId = 0x4711;
        // Number of the hidraw node and of the USB port (1-<port>); each must be unique in the
        // testbed, also after an unplug (a node name can't be made twice).
        int number = 0;
    };

    UmockdevHidDevice(UmockdevBed& bed, Options options);
    ~UmockdevHidDevice();
    UmockdevHidDevice(const UmockdevHidDevice&) = delete;
    UmockdevHidDevice& operator=(const UmockdevHidDevice&) = delete;

    // Adds the sysfs devices and the node, then sends the "add" uevents (parents first).
    void Plug();
    // Fails every pending and later read and write with ENODEV, sends the "remove" uevents
    // (children first) and removes the devices.
    void Unplug();

    // Queues one input report exactly as hidraw hands it out (with the report-ID byte first
    // only when the device uses report IDs).
    void InjectInput(const Bytes& report);
    // Forgets the queued reports no read has taken yet; gives their number.
    size_t DropInputs();

    // Written reports, one entry per write, in order.
    std::vector<Bytes> Writes() const;
    // Waits until at least count writes have arrived.
    bool WaitForWrites(size_t count, std::chrono::milliseconds timeout) const;
    // While held, a write is taken but not answered: the writer blocks until release or unplug.
    void HoldWrites(bool hold);
    // Waits until a write is blocked by HoldWrites.
    bool WaitForHeldWrite(std::chrono::milliseconds timeout) const;
    // Called on umockdev's worker thread after each completed write, outside the device's
    // lock, so it may answer with InjectInput (a device simulator).
    void OnEachWrite(std::function<void(const Bytes&)> answer);
    // Number of reads answered with a report.
    size_t ReportsRead() const;

    std::string Devnode() const;
    std::string HidrawSyspath() const;

private:
    static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    static gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
    void WakeReaderLocked();
    void CompleteHeldLocked(long result, int error);

    UmockdevBed& bed_;
    Options options_;
    UMockdevIoctlBase* handler_ = nullptr;
    bool plugged_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Bytes> inputs_;
    bool tokenPending_ = false;
    bool unplugged_ = false;
    bool holdWrites_ = false;
    std::vector<UMockdevIoctlClient*> heldWrites_;
    std::vector<Bytes> writes_;
    std::function<void(const Bytes&)> answer_;
    size_t reportsRead_ = 0;
};
