#include "platform/linux/hid/HidrawDevice.h"

#include "core/device/ReportDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Large enough for any report hidraw hands out.
constexpr size_t kReadBufferSize = 16384;
// Largest report descriptor the kernel keeps.
constexpr size_t kMaxDescriptorSize = 4096;

std::vector<uint8_t> ReadDescriptor(const std::string& syspath) {
    std::vector<uint8_t> bytes;
    const std::string path = syspath + "/device/report_descriptor";
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return bytes;
    }
    bytes.resize(kMaxDescriptorSize);
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

} // namespace

bool HidrawDevice::Write(const uint8_t* data, int count) {
    if (!writeHandle_ || data == nullptr || count <= 0) {
        return false;
    }
    return hid_write(writeHandle_.get(), data, static_cast<size_t>(count)) == count;
}

bool HidrawDevice::Open(PostFn post) {
    const std::vector<uint8_t> d = ReadDescriptor(syspath_);
    const ReportDescriptorInfo info = ParseReportDescriptor(d.data(), d.size());
    usesReportIds_ = info.usesReportIds;
    outputLength_ = d.empty() ? 0 : info.outputReportByteLength;
    openError = 0;
    // Our own open first: its errno is the system's reason when the node refuses us
    // (hidapi keeps it only in a message of its own).
    readFd_.reset(open(devnode_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (!readFd_.valid()) {
        openError = errno;
        return false;
    }
    writeHandle_.reset(hid_open_path(devnode_.c_str()));
    if (!writeHandle_) {
        openError = errno != 0 ? errno : EIO;
        Close();
        return false;
    }
    stopFd_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!stopFd_.valid()) {
        Close();
        return false;
    }
    inbox_ = std::make_shared<HidrawInbox>();
    reader_ =
        std::thread(&HidrawDevice::ReadLoop, readFd_.get(), stopFd_.get(), inbox_, std::move(post));
    return true;
}

void HidrawDevice::RequestStop() {
    if (stopFd_.valid() && !stopRequested_) {
        stopRequested_ = true;
        const uint64_t one = 1;
        while (write(stopFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

void HidrawDevice::StopReading() {
    RequestStop();
    if (reader_.joinable()) {
        reader_.join();
    }
}

void HidrawDevice::Close() {
    StopReading(); // the reader uses both descriptors until it has ended
    readFd_.reset();
    stopFd_.reset();
    writeHandle_.reset();
    if (inbox_) {
        inbox_->open = false;
    }
}

bool HidrawDevice::TakeReport(HidrawInbox& inbox, quint8& reportId, QByteArray& data) const {
    QByteArray raw;
    {
        std::lock_guard lock(inbox.mutex);
        if (inbox.reports.empty()) {
            inbox.deliveryPosted = false;
            return false;
        }
        raw = std::move(inbox.reports.front());
        inbox.reports.pop_front();
    }
    // hidraw puts the report ID first only for devices that use report IDs.
    if (usesReportIds_) {
        reportId = static_cast<quint8>(raw.at(0));
        data = raw.mid(1);
    } else {
        reportId = 0;
        data = std::move(raw);
    }
    return true;
}

void HidrawDevice::ReadLoop(int fd, int stopFd, std::shared_ptr<HidrawInbox> inbox, PostFn post) {
    std::vector<unsigned char> buffer(kReadBufferSize);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return; // unplugged or broken: nothing more will come
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        // One report per read, one read per wake: hidraw hands out whole reports.
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return;
        }
        if (n == 0) {
            continue;
        }
        bool needPost = false;
        {
            std::lock_guard lock(inbox->mutex);
            inbox->reports.emplace_back(reinterpret_cast<const char*>(buffer.data()),
                                        static_cast<qsizetype>(n));
            needPost = !inbox->deliveryPosted;
            inbox->deliveryPosted = true;
        }
        // Never waits for the GUI thread, so a hand-back can always join.
        if (needPost) {
            post(inbox);
        }
    }
}
