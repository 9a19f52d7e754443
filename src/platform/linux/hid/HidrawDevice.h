#pragma once

#include "core/ports/HidController.h"
#include "base/UniqueFd.h"
#include "platform/linux/hid/HidHandle.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <hidapi/hidapi.h>

// Reports read by a device's reader thread, waiting for the GUI thread.
struct HidrawInbox {
    std::mutex mutex;
    std::deque<QByteArray> reports;
    bool deliveryPosted = false;
    // Owner thread only: false once the device has been handed back.
    bool open = true;
};

// One hidraw node as the controller hands it out: hidapi for writes, the node itself for reads.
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

    bool Write(const uint8_t* data, int count) override;

    // Opens the device and starts its reader. The reader has a descriptor of its own, the
    // writer a hidapi handle: a read and a write never share per-handle state, and a write
    // never waits for the reader. The reader sleeps until a report or the stop event comes.
    // The descriptor is read here once: a device keeps its reports while it is open.
    bool Open(PostFn post);

    // Wakes the reader to stop, without waiting for it.
    void RequestStop();
    void StopReading();
    void Close();

    // Takes the next waiting report; false when none waits (then a new report posts again).
    bool TakeReport(HidrawInbox& inbox, quint8& reportId, QByteArray& data) const;

    const std::string& Syspath() const { return syspath_; }
    const std::string& Devnode() const { return devnode_; }
    const std::shared_ptr<HidrawInbox>& Inbox() const { return inbox_; }

    bool checkedOut = false;
    bool handingBack = false;
    // errno of the last Open that could not open the node; 0 otherwise.
    int openError = 0;

private:
    static void ReadLoop(int fd, int stopFd, std::shared_ptr<HidrawInbox> inbox, PostFn post);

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
