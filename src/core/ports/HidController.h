#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// One HID device as the controller hands it out.
class HidDevice {
public:
    virtual ~HidDevice() = default;
    // The HID product string, read once and remembered; empty when it can't be read.
    virtual QString ProductString() const = 0;
    // Output report byte length from the capabilities, report-ID byte included; 0 when the
    // capabilities can't be read.
    virtual int OutputReportByteLength() = 0;
    // Blocking write of count bytes; false (and nothing written) once the device is gone or
    // handed back.
    virtual bool Write(const uint8_t* data, int count) = 0;
    // The device's node (/dev/hidrawN) for messages and the log; empty when unknown.
    virtual QString Node() const { return QString(); }
};

// The HID bus watcher: keeps its own list of the HID devices present and raises DeviceChange
// on the GUI thread after the list is current: once shortly after Start(), then on every add
// or remove of an HID device. A change that arrives during its own change handling is ignored.
class HidController : public QObject {
    Q_OBJECT
public:
    using EnumerateFn = std::function<bool(HidDevice& device, int index)>;

    // Calls fn once per plugged-in device in list order (stable) and stops when fn returns false.
    // The device may be asked its product string inside fn.
    virtual void Enumerate(const EnumerateFn& fn) = 0;
    // Hands out the device at index and starts delivering its input reports (DeviceData, GUI
    // thread, in order per device). nullptr when the index is out of range or already taken.
    virtual HidDevice* CheckOut(int index) = 0;
    // Why the last CheckOut could not open its device, as the system says it (EACCES, ...);
    // empty when it opened, or was refused for another reason (index, already taken).
    virtual QString CheckOutError() const { return QString(); }
    // Stops the device's reads and frees it. Reports already waiting are delivered before it
    // returns; the object is never used again.
    virtual void HandBack(HidDevice* device) = 0;
    // Hands the devices back, first to last, as HandBack does one by one; a controller may stop
    // their reads together so that a rescan waits once, not once per device.
    virtual void HandBackAll(const std::vector<HidDevice*>& devices) {
        for (HidDevice* device : devices) {
            HandBack(device);
        }
    }
    // Posts the first change notice, handled from the event loop.
    virtual void Start() = 0;

signals:
    void DeviceChange();
    // reportId is raw byte 0; data holds raw bytes 1 to n-1.
    void DeviceData(HidDevice* device, quint8 reportId, const QByteArray& data);

protected:
    // Raises DeviceChange unless one is being handled right now.
    void RaiseDeviceChange();

private:
    bool inChange_ = false;
};
