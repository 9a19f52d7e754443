#include "platform/linux/time/TimerfdBeat.h"

#include "core/Log.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

timespec Plus(timespec t, int ms) {
    t.tv_sec += ms / 1000;
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_nsec -= 1000000000L;
        ++t.tv_sec;
    }
    return t;
}

timespec Span(int ms) {
    return Plus(timespec{}, ms);
}

} // namespace

TimerfdBeat::TimerfdBeat(QObject* parent) : Beat(parent) {
    fd_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (!fd_.valid()) {
        qCWarning(lcSession).noquote()
            << "no kernel timer for the heartbeat (" << std::strerror(errno)
            << "): a Qt timer beats instead, up to a millisecond late";
        connect(&fallback_, &Beat::timeout, this, &Beat::timeout);
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(fd_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Expired(); });
}

void TimerfdBeat::setInterval(int ms) {
    intervalMs_ = ms;
    fallback_.setInterval(ms);
    if (active_) {
        Arm();
    }
}

void TimerfdBeat::start() {
    active_ = true;
    Arm();
}

void TimerfdBeat::stop() {
    active_ = false;
    if (!fd_.valid()) {
        fallback_.stop();
        return;
    }
    const itimerspec off{};
    ::timerfd_settime(fd_.get(), 0, &off, nullptr);
}

void TimerfdBeat::Arm() {
    if (!fd_.valid()) {
        fallback_.start();
        return;
    }
    if (intervalMs_ <= 0) {
        // As a zero-interval timer: a tick from every turn of the loop is not a beat; none.
        stop();
        active_ = true;
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Absolute deadlines on one grid from here: the kernel adds the interval to each deadline,
    // never to the moment a tick was served.
    const itimerspec grid{Span(intervalMs_), Plus(now, intervalMs_)};
    ::timerfd_settime(fd_.get(), TFD_TIMER_ABSTIME, &grid, nullptr);
}

void TimerfdBeat::Expired() {
    uint64_t expirations = 0;
    if (::read(fd_.get(), &expirations, sizeof expirations) != sizeof expirations) {
        return; // nothing due (re-armed meanwhile)
    }
    // However many deadlines passed while the loop didn't run: one tick.
    if (active_) {
        emit timeout();
    }
}

int TimerfdBeat::remainingTime() const {
    if (!active_) {
        return -1;
    }
    if (!fd_.valid()) {
        return fallback_.remainingTime();
    }
    itimerspec left{};
    if (::timerfd_gettime(fd_.get(), &left) != 0) {
        return -1;
    }
    // Rounded up, as a tick isn't due before its deadline.
    const long long ns =
        static_cast<long long>(left.it_value.tv_sec) * 1000000000LL + left.it_value.tv_nsec;
    return static_cast<int>((ns + 999999) / 1000000);
}
