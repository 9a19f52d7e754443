/*
 * Plays a USB HID device on a umockdev testbed: Plug describes three nested sysfs devices and
 * connects the handlers through which a client's ioctls, reads and writes arrive. Input goes from
 * InjectInput into a queue, and a wake-up byte on the node makes the client read, which OnRead
 * answers. Output reaches OnWrite, which records it at once or holds it until release, unplug or
 * destruction. The test's threads and umockdev's share this state under the device's mutex;
 * handlers take the global liveness lock first, then that mutex.
 */
#include "support/UmockdevWatchdog.h"

#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>

namespace descriptors {

// Both directions carry 64 fields of 8 bits, so 64 bytes a report. With no Report ID item, a
// queued input report has no leading ID byte.
Bytes Vendor64() {
    return {0x06, 0x00, 0xFF,       // Usage Page (vendor)
            0x09, 0x01,             // Usage
            0xA1, 0x01,             // Collection (Application)
            0x15, 0x00,             //   Logical Minimum 0
            0x26, 0xFF, 0x00,       //   Logical Maximum 255
            0x75, 0x08,             //   Report Size 8
            0x95, 0x40,             //   Report Count 64
            0x09, 0x01, 0x81, 0x02, //   Usage, Input
            0x95, 0x40,             //   Report Count 64
            0x09, 0x01, 0x91, 0x02, //   Usage, Output
            0xC0};
}

// Report Size 8 is a global item and still holds after the second Report ID, so ID 2's count of 32
// means 32 bytes. The ID byte comes on top: an input report with ID 1 is 1 + 16 = 17 bytes as
// hidraw hands it out.
Bytes VendorWithIds() {
    return {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15,
            0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x85, 0x01, // Report ID 1
            0x95, 0x10,                                     //   Report Count 16
            0x09, 0x01, 0x81, 0x02,                         //   Input
            0x95, 0x08,                                     //   Report Count 8
            0x09, 0x01, 0x91, 0x02,                         //   Output
            0x85, 0x02,                                     // Report ID 2
            0x95, 0x20,                                     //   Report Count 32
            0x09, 0x01, 0x91, 0x02,                         //   Output
            0xC0};
}

Bytes Keyboard() {
    return {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15,
            0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08,
            0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91,
            0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15, 0x00,
            0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0};
}

} // namespace descriptors

namespace {

// Output beyond 511 characters is cut, so texts of open length, such as the product name and the
// descriptor's hex, are appended to the description directly instead of passing through here.
std::string Format(const char* format, auto... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

// Two digits for each byte, zeros kept: {0x06, 0x00, 0xFF} gives "0600FF".
std::string Hex(const Bytes& bytes) {
    std::string s;
    for (uint8_t b : bytes) {
        s += Format("%02X", b);
    }
    return s;
}

// umockdev keeps an attached handler, and calls it from its own thread, after the device object
// that connected it is gone (a test's device can end before the reader that still reads it).
// Every callback runs under one lock and only for a device that is still alive; the destructor
// takes the same lock, so no callback is halfway through a device that it ends.
std::mutex& LiveMutex() {
    static std::mutex m;
    return m;
}
// Read and changed only with LiveMutex held. The pointers serve as keys and are never followed, so
// looking up a device that has ended is harmless.
std::set<const void*>& LiveDevices() {
    static std::set<const void*> devices;
    return devices;
}

// Holds the lock for its own life, not just for the lookup. A handler therefore keeps it as a
// named local until it returns, and tests it before using the self pointer.
class LiveDevice {
public:
    explicit LiveDevice(const void* device) : lock_(LiveMutex()) {
        alive_ = LiveDevices().count(device) > 0;
    }
    explicit operator bool() const { return alive_; }

private:
    std::unique_lock<std::mutex> lock_;
    bool alive_ = false;
};

} // namespace

// Registers the address before Plug can connect a handler with it; a callback for an unregistered
// address is answered with ENODEV.
UmockdevHidDevice::UmockdevHidDevice(UmockdevBed& bed, Options options)
    : bed_(bed), options_(std::move(options)) {
    const std::lock_guard live(LiveMutex());
    LiveDevices().insert(this);
}

// Sends no uevents and removes nothing from the testbed; that is Unplug's work. The liveness lock
// is released before the device's mutex is taken.
UmockdevHidDevice::~UmockdevHidDevice() {
    {
        const std::lock_guard live(LiveMutex());
        LiveDevices().erase(this);
        // Null when the device was never plugged or its description was refused.
        if (handler_ != nullptr) {
            g_signal_handlers_disconnect_by_data(handler_, this);
        }
    }
    {
        std::lock_guard lock(mutex_);
        unplugged_ = true;
        // Writers still blocked by HoldWrites get their answer here; once the device is gone
        // nothing else would complete them.
        CompleteHeldLocked(-1, ENODEV);
    }
    if (handler_ != nullptr) {
        g_object_unref(handler_);
    }
}

std::string UmockdevHidDevice::Devnode() const {
    return Format("/dev/hidraw%d", options_.number);
}

// Ports count from 1 while node numbers count from 0: number 0 gives /sys/devices/usb1/1-1.
static std::string UsbPath(int number) {
    return Format("/sys/devices/usb1/1-%d", number + 1);
}

// Number 0 with the default IDs gives /sys/devices/usb1/1-1/1-1:1.0/0003:1209:4711.0001. Plug and
// Unplug both build their paths here, so they name the same device.
static std::string HidPath(const UmockdevHidDevice::Options& o) {
    return UsbPath(o.number) + Format("/1-%d:1.0/0003:%04X:%04X.%04X", o.number + 1, o.vendorId,
                                      o.productId, o.number + 1);
}

std::string UmockdevHidDevice::HidrawSyspath() const {
    return HidPath(options_) + Format("/hidraw/hidraw%d", options_.number);
}

// Throws when umockdev refuses the description or the handler. plugged_ is then still false, so a
// later Unplug does nothing.
void UmockdevHidDevice::Plug() {
    const std::string usb = UsbPath(options_.number);
    const std::string hid = HidPath(options_);
    const std::string raw = HidrawSyspath();
    // The description's P: lines want paths from /devices on, while the uevent and remove calls
    // take the full /sys path.
    const auto strip = [](const std::string& p) { return p.substr(4); }; // without "/sys"
    std::string description;
    description += "P: " + strip(usb) + "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n";
    description +=
        Format("A: idVendor=%04x\nA: idProduct=%04x\n", options_.vendorId, options_.productId);
    description += "A: product=" + options_.product + "\n\n";
    description += "P: " + strip(hid) + "\nE: SUBSYSTEM=hid\n";
    description += Format("E: HID_ID=0003:%08X:%08X\n", options_.vendorId, options_.productId);
    description += "E: HID_NAME=any\nE: HID_UNIQ=\n";
    // H: carries a binary attribute as hex. The blank line ends this device's block, and the
    // parents' blocks come before their children's.
    description += "H: report_descriptor=" + Hex(options_.descriptor) + "\n\n";
    description += "P: " + strip(raw) + "\nE: SUBSYSTEM=hidraw\n";
    description +=
        Format("E: DEVNAME=/dev/hidraw%d\nN: hidraw%d\n", options_.number, options_.number);
    // Relative to the hidraw0 directory: three steps up lead past hidraw and the HID device to the
    // interface directory, and the name then leads back down to the HID device.
    description += Format("L: device=../../../0003:%04X:%04X.%04X\n", options_.vendorId,
                          options_.productId, options_.number + 1);

    GError* error = nullptr;
    if (!umockdev_testbed_add_from_string(bed_.get(), description.c_str(), &error)) {
        const std::string message = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("umockdev description refused: " + message);
    }
    handler_ = umockdev_ioctl_base_new();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(OnIoctl), this);
    g_signal_connect(handler_, "handle-read", G_CALLBACK(OnRead), this);
    g_signal_connect(handler_, "handle-write", G_CALLBACK(OnWrite), this);
    if (!umockdev_testbed_attach_ioctl(bed_.get(), Devnode().c_str(), handler_, &error)) {
        const std::string message = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("umockdev ioctl handler refused: " + message);
    }
    plugged_ = true;
    // Sent last, because a listener may open the node as soon as it hears "add", and the ioctl,
    // read and write handlers must be attached by then.
    for (const std::string& path : {usb, hid, raw}) {
        umockdev_testbed_uevent(bed_.get(), path.c_str(), "add");
    }
}

// A second call, or one before Plug, does nothing.
void UmockdevHidDevice::Unplug() {
    if (!plugged_) {
        return;
    }
    plugged_ = false;
    {
        std::lock_guard lock(mutex_);
        // Set before the uevents and never cleared, so a client that ignores "remove" still gets
        // ENODEV from each later read and write.
        unplugged_ = true;
        CompleteHeldLocked(-1, ENODEV);
        WakeReaderLocked(); // a waiting reader reads and gets the error
    }
    // The reader was woken above while the node still existed; the devices leave the testbed only
    // after all three uevents are sent.
    const std::string paths[] = {HidrawSyspath(), HidPath(options_), UsbPath(options_.number)};
    for (const std::string& path : paths) {
        umockdev_testbed_uevent(bed_.get(), path.c_str(), "remove");
    }
    for (const std::string& path : paths) {
        umockdev_testbed_remove_device(bed_.get(), path.c_str());
    }
}

void UmockdevHidDevice::InjectInput(const Bytes& report) {
    std::lock_guard lock(mutex_);
    inputs_.push_back(report);
    WakeReaderLocked();
}

// A pending wake-up byte stays on the node. The next read takes it and, if nothing was queued
// meanwhile, gets EAGAIN.
size_t UmockdevHidDevice::DropInputs() {
    std::lock_guard lock(mutex_);
    const size_t n = inputs_.size();
    inputs_.clear();
    return n;
}

// Call with mutex_ held. Three reports injected in a row write one byte; each read takes it and
// OnRead writes the next while reports remain.
void UmockdevHidDevice::WakeReaderLocked() {
    // hidapi polls the node itself: one byte on the pty makes it readable, and the read
    // handler takes it away again. At most one byte is pending at any time.
    if (tokenPending_) {
        return;
    }
    const int fd = umockdev_testbed_get_dev_fd(bed_.get(), Devnode().c_str());
    const char token = 't';
    // If there is no descriptor or the write fails, the flag stays false and the next call tries
    // again.
    if (fd >= 0 && write(fd, &token, 1) == 1) {
        tokenPending_ = true;
    }
}

// Call with mutex_ held. A result of 0 or more means success: each held write is recorded now and
// answered with its own full length, not with result. A negative result goes to the writers with
// error, and nothing is recorded.
void UmockdevHidDevice::CompleteHeldLocked(long result, int error) {
    for (UMockdevIoctlClient* client : heldWrites_) {
        if (result >= 0) {
            const UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
            writes_.emplace_back(arg->data, arg->data + arg->data_len);
            umockdev_ioctl_client_complete(client, arg->data_len, 0);
        } else {
            umockdev_ioctl_client_complete(client, result, error);
        }
        // Gives back the reference OnWrite took when it held the client.
        g_object_unref(client);
    }
    heldWrites_.clear();
    changed_.notify_all();
}

std::vector<Bytes> UmockdevHidDevice::Writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
}

// Counts from the device's creation, as recorded writes are never cleared: after two writes,
// waiting for one more takes a count of 3. Held writes count once released. False means the
// timeout passed.
bool UmockdevHidDevice::WaitForWrites(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return writes_.size() >= count; });
}

void UmockdevHidDevice::HoldWrites(bool hold) {
    std::lock_guard lock(mutex_);
    holdWrites_ = hold;
    if (!hold) {
        CompleteHeldLocked(0, 0);
    }
}

bool UmockdevHidDevice::WaitForHeldWrite(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !heldWrites_.empty(); });
}

void UmockdevHidDevice::OnEachWrite(std::function<void(const Bytes&)> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

size_t UmockdevHidDevice::ReportsRead() const {
    std::lock_guard lock(mutex_);
    return reportsRead_;
}

// TRUE tells umockdev that the request was handled, so each path completes the client first.
gboolean UmockdevHidDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                    gpointer self) {
    const LiveDevice live(self);
    if (!live) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    auto* d = static_cast<UmockdevHidDevice*>(self);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    GError* error = nullptr;
    if (request == HIDIOCGRDESCSIZE) {
        // The ioctl's argument is a pointer; resolve gives the caller's memory behind it. The
        // answer must be filled in before the completion that lets the caller go on.
        UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
        if (out == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        const int size = static_cast<int>(d->options_.descriptor.size());
        std::memcpy(out->data, &size, sizeof size);
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(out);
        return TRUE;
    }
    if (request == HIDIOCGRDESC) {
        UMockdevIoctlData* out =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
        if (out == nullptr) {
            g_clear_error(&error);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        auto* desc = reinterpret_cast<hidraw_report_descriptor*>(out->data);
        // The caller's size field limits the copy too: the 27-byte Vendor64 descriptor asked for
        // with size 10 gives 10 bytes.
        const size_t n =
            std::min<size_t>({d->options_.descriptor.size(), desc->size, sizeof desc->value});
        std::memcpy(desc->value, d->options_.descriptor.data(), n);
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(out);
        return TRUE;
    }
    // The usual errno for a request that a device does not know.
    umockdev_ioctl_client_complete(client, -1, ENOTTY);
    return TRUE;
}

gboolean UmockdevHidDevice::OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    const LiveDevice live(self);
    if (!live) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    auto* d = static_cast<UmockdevHidDevice*>(self);
    std::lock_guard lock(d->mutex_);
    if (d->tokenPending_) {
        // Performs the real read, which takes the wake-up byte off the node; otherwise polling
        // would keep reporting it readable. Its result is dropped, since the client is answered
        // below.
        int err = 0;
        GError* error = nullptr;
        umockdev_ioctl_client_execute(client, &err, &error);
        g_clear_error(&error);
        d->tokenPending_ = false;
    }
    if (d->unplugged_) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    if (d->inputs_.empty()) {
        umockdev_ioctl_client_complete(client, -1, EAGAIN);
        return TRUE;
    }
    const Bytes report = std::move(d->inputs_.front());
    d->inputs_.pop_front();
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    // A report longer than the caller's buffer is cut and the rest is lost, because it has already
    // left the queue: 64 bytes read into 32 give 32.
    const size_t n = std::min<size_t>(report.size(), static_cast<size_t>(arg->data_len));
    std::memcpy(arg->data, report.data(), n);
    umockdev_ioctl_client_complete(client, static_cast<long>(n), 0);
    // The client may go on before this line, but ReportsRead waits for the mutex held here and so
    // sees the new count.
    ++d->reportsRead_;
    if (!d->inputs_.empty()) {
        d->WakeReaderLocked();
    }
    d->changed_.notify_all();
    return TRUE;
}

gboolean UmockdevHidDevice::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client,
                                    gpointer self) {
    const LiveDevice live(self);
    if (!live) {
        umockdev_ioctl_client_complete(client, -1, ENODEV);
        return TRUE;
    }
    auto* d = static_cast<UmockdevHidDevice*>(self);
    std::function<void(const Bytes&)> answer;
    Bytes written;
    {
        std::lock_guard lock(d->mutex_);
        if (d->unplugged_) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        if (d->holdWrites_) {
            // The extra reference keeps the client usable after this handler returns. Returning
            // without completing it is what blocks the writer.
            d->heldWrites_.push_back(static_cast<UMockdevIoctlClient*>(g_object_ref(client)));
            d->changed_.notify_all();
            return TRUE;
        }
        const UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
        written.assign(arg->data, arg->data + arg->data_len);
        // Recorded before the completion, so a writer whose call has returned finds its report in
        // Writes.
        d->writes_.push_back(written);
        umockdev_ioctl_client_complete(client, arg->data_len, 0);
        d->changed_.notify_all();
        // Copied under the lock, so OnEachWrite may replace the function while this copy runs.
        answer = d->answer_;
    }
    if (answer) {
        // The liveness lock is still held here, so the function must not create or destroy a
        // UmockdevHidDevice, which would wait for that same lock.
        answer(written);
    }
    return TRUE;
}
