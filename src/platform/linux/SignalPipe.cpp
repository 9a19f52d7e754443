#include "platform/linux/SignalPipe.h"

#include "base/ErrnoText.h"
#include "core/Log.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end of the live instance's pipe; the handler may only do async-safe things.
std::atomic<int> gWriteFd{-1};

void OnSignal(int number) {
    const int saved = errno;
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        // The number itself, so the loop can tell which signal came (all are below 65).
        const auto byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

struct SignalPipe::Previous {
    int number;
    struct sigaction action;
};

SignalPipe::SignalPipe(std::initializer_list<int> chosen, QObject* parent) : QObject(parent) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        refused_ = ErrnoText(errno);
        return;
    }
    read_.reset(ends[0]);
    write_.reset(ends[1]);
    notifier_ = new QSocketNotifier(read_.get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalPipe::Drain);
    gWriteFd.store(write_.get());
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : chosen) {
        Previous previous{number, {}};
        if (sigaction(number, &action, &previous.action) == 0) {
            previous_.push_back(previous);
        }
    }
}

SignalPipe::~SignalPipe() {
    if (!notifier_) {
        return;
    }
    for (const Previous& previous : previous_) {
        sigaction(previous.number, &previous.action, nullptr);
    }
    gWriteFd.store(-1);
    delete notifier_;
}

void SignalPipe::Drain() {
    unsigned char buffer[64];
    std::vector<int> caught;
    for (ssize_t n; (n = ::read(read_.get(), buffer, sizeof buffer)) > 0;) {
        caught.insert(caught.end(), buffer, buffer + n);
    }
    if (caught.empty()) {
        return;
    }
    for (const int number : caught) {
        emit Caught(number);
    }
    emit Raised();
}

// Compiled here, as the session-end backends are, so programs that don't use it don't pull it
// in.
#include "moc_SignalPipe.cpp"
