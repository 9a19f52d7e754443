// Plug and unplug emulated watchdogs many times while the program runs on the real hidraw
// controller: afterwards its file descriptors, threads and memory are back where they were,
// no handed-back device object was written to, and every plug got its first request.
// HG_SOAK_CYCLES sets the number of cycles (default 1000).
#include "support/UmockdevWatchdog.h" // before any Qt header

#include "ObservedHid.h"
#include "platform/linux/hid/HidrawController.h"
#include "support/AppFixture.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QListWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Generous: the goal (50 ms) is measured in bench/, not here.
constexpr auto kFirstRequestTimeout = 5s;

int Cycles() {
    const QByteArray v = qgetenv("HG_SOAK_CYCLES");
    return v.isEmpty() ? 1000 : std::max(1, v.toInt());
}

long RssKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// What each open descriptor points at, for the failure message. The listing's own descriptor
// is left out, and so is one that closes while the folder is read (a thread of Qt or of the
// testbed opening and closing a file): neither is left behind.
std::vector<std::string> FdTargets() {
    std::vector<std::string> out;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) {
        ADD_FAILURE() << "can't list /proc/self/fd: " << std::strerror(errno);
        return out;
    }
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) {
            continue;
        }
        char target[512] = {};
        const ssize_t n = readlinkat(own, e->d_name, target, sizeof target - 1);
        if (n > 0) {
            out.push_back(std::string(e->d_name) + " -> " + std::string(target, size_t(n)));
        }
    }
    closedir(dir);
    return out;
}

// The names of the threads, without those of Qt's thread pool: they come and go on their own
// (ended after 30 s idle) and are nobody's leak.
std::vector<std::string> Threads() {
    std::vector<std::string> out;
    for (const QString& tid :
         QDir("/proc/self/task").entryList(QDir::NoDotAndDotDot | QDir::Dirs)) {
        std::ifstream comm(("/proc/self/task/" + tid + "/comm").toStdString());
        std::string name;
        std::getline(comm, name);
        if (name != "Thread (pooled)") {
            out.push_back(name);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The threads of now beyond those of the baseline, by name: a leak adds one; a short-lived
// worker (a device scan ending) that the baseline caught is no leak.
std::vector<std::string> ThreadsBeyond(const std::vector<std::string>& base,
                                       const std::vector<std::string>& now) {
    std::vector<std::string> extra;
    std::set_difference(now.begin(), now.end(), base.begin(), base.end(),
                        std::back_inserter(extra));
    return extra;
}

std::string Join(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) {
        out += (out.empty() ? "" : ", ") + s;
    }
    return out;
}

struct Resources {
    std::vector<std::string> threads;
    long rssKb;
    std::vector<std::string> fdTargets;
};

Resources Measure() {
    return {Threads(), RssKb(), FdTargets()};
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

class Soak : public ::testing::Test {
protected:
    // One testbed for the suite, made before anything opens a udev monitor. Ending a testbed
    // unsets UMOCKDEV_DIR while umockdev's worker thread still winds down its devices' handlers
    // (reading the environment as it goes); making the next one would set it meanwhile, and a
    // setenv beside a getenv on another thread can crash.
    static inline std::unique_ptr<UmockdevBed> bed_;
    static void SetUpTestSuite() { bed_ = std::make_unique<UmockdevBed>(); }
    static void TearDownTestSuite() { bed_.reset(); }
    std::unique_ptr<HidrawController> real_;
    std::unique_ptr<ObservedHid> observed_;
    std::unique_ptr<AppFixture> app_;
    // What the testbed itself keeps per plugged device, in resident memory (umockdev never
    // gives it back): measured before the program starts, allowed for afterwards.
    double harnessKbPerCycle_ = 0;
    // Node names can't be made twice in one testbed.
    static inline int nextNumber_ = 0;
    std::vector<qint64> latenciesNs_;
    // Descriptors the testbed keeps per emulated device (its end of the node and the socket of
    // its handler) for as long as it lives; they are the harness's, not the program's.
    std::vector<std::string> harnessFds_;
    int plugs_ = 0;
    QTimer wake_; // wakes the waiting loop now and then

    void SetUp() override {
        CalibrateHarness();
        real_ = std::make_unique<HidrawController>();
        observed_ = std::make_unique<ObservedHid>(*real_);
        app_ = std::make_unique<AppFixture>();
        app_->ports.hid = observed_.get();
        AppFixture& a = *app_;
        a.StartMainWindow();
        a.StartOtherWindows();
        observed_->Start();
        wake_.setInterval(5);
        wake_.start();
        Pump(50ms);
    }
    void TearDown() override {
        app_.reset();
        observed_.reset();
        real_.reset();
    }

    void CalibrateHarness() {
        constexpr int kWarm = 20, kCycles = 100;
        long start = 0;
        for (int i = 0; i < kWarm + kCycles; ++i) {
            if (i == kWarm) {
                start = RssKb();
            }
            auto dog = NewDog();
            dog->Plug();
            dog->Unplug();
        }
        harnessKbPerCycle_ = double(RssKb() - start) / kCycles;
    }

    void Pump(std::chrono::milliseconds d) {
        WaitFor([] { return false; }, d);
    }

    void Plug(UmockdevHidDevice& dog) {
        const std::vector<std::string> before = FdTargets();
        dog.Plug();
        ++plugs_;
        for (const std::string& t : FdTargets()) {
            if (!Contains(before, t)) {
                harnessFds_.push_back(t);
            }
        }
    }
    // The program's descriptors that were not open at the baseline.
    std::string NewFds(const Resources& base, const Resources& now) const {
        std::string out;
        for (const std::string& t : now.fdTargets) {
            if (!Contains(base.fdTargets, t) && !Contains(harnessFds_, t)) {
                out += "\n  " + t;
            }
        }
        return out;
    }

    std::unique_ptr<UmockdevHidDevice> NewDog() {
        UmockdevHidDevice::Options o;
        o.number = nextNumber_++;
        return std::make_unique<UmockdevHidDevice>(*bed_, o);
    }

    // Plugs or unplugs, then waits until `dog` (the one the program is to talk to) gets a new
    // request; records the time from the change to it.
    ::testing::AssertionResult ChangeAndExpectRequest(const std::function<void()>& change,
                                                      UmockdevHidDevice& dog) {
        const size_t before = dog.Writes().size();
        const qint64 t0 = observed_->NowNs();
        change();
        // A watchdog already held is still fed while the bus is walked: heartbeats may come
        // first; the first other report must be the request.
        const auto heartbeat = [](const Bytes& w) {
            return w.size() >= 3 && w[1] == 19 && w[2] == 47;
        };
        size_t at = 0;
        const bool written = WaitFor(
            [&] {
                const auto w = dog.Writes();
                for (size_t i = before; i < w.size(); ++i) {
                    if (!heartbeat(w[i])) {
                        at = i;
                        return true;
                    }
                }
                return false;
            },
            kFirstRequestTimeout);
        if (!written) {
            return ::testing::AssertionFailure() << "no request written to " << dog.Devnode();
        }
        latenciesNs_.push_back(observed_->lastWriteNs - t0);
        const Bytes first = dog.Writes()[at];
        if (first.size() < 4 || first[1] != 90 || first[2] != 95 || first[3] != 70) {
            return ::testing::AssertionFailure()
                   << "the first report after the change is not RequestSettings";
        }
        return ::testing::AssertionSuccess();
    }

    // Heartbeats as the scheduler sends them, each reaching the device.
    ::testing::AssertionResult Heartbeats(UmockdevHidDevice& dog, int count) {
        for (int i = 0; i < count; ++i) {
            const size_t before = dog.Writes().size();
            app_->core->SchedulerTick();
            const auto w = dog.Writes();
            if (w.size() != before + 1 || w.back()[1] != 19 || w.back()[2] != 47) {
                return ::testing::AssertionFailure()
                       << "heartbeat " << i << " not written to " << dog.Devnode();
            }
        }
        return ::testing::AssertionSuccess();
    }

    void Unplug(UmockdevHidDevice& dog) {
        const int handBacks = observed_->handBacks;
        dog.Unplug();
        ASSERT_TRUE(
            WaitFor([&] { return observed_->handBacks > handBacks; }, kFirstRequestTimeout));
    }

    // What the list is allowed to keep: one line per report; cleared so that memory compares.
    void ForgetHistory() { app_->ui().HistoryListBox->clear(); }

    void ExpectBackToBaseline(const Resources& base, const char* what) {
        Pump(100ms);
        ForgetHistory();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A descriptor that a thread holds for a moment may be in one listing; one left behind
        // is in every listing until the cap.
        std::vector<std::string> fds;
        WaitFor(
            [&] {
                fds = FdTargets();
                return NewFds(base, {{}, 0, fds}).empty();
            },
            kFirstRequestTimeout);
        Resources now = Measure();
        now.fdTargets = fds;
        EXPECT_EQ(NewFds(base, now), "") << what << ": open files left behind";
        EXPECT_EQ(Join(ThreadsBeyond(base.threads, now.threads)), "")
            << what << ": threads left behind (now " << Join(now.threads) << ", before "
            << Join(base.threads) << ")";
        EXPECT_EQ(observed_->LiveCount(), 0u) << what << ": devices still checked out";
        EXPECT_EQ(observed_->writesAfterHandBack, 0) << what << ": writes to handed-back devices";
        EXPECT_EQ(observed_->checkOuts, observed_->handBacks) << what;
        const long grownKb = now.rssKb - base.rssKb;
        const long harnessKb = long(harnessKbPerCycle_ * plugs_);
        std::sort(latenciesNs_.begin(), latenciesNs_.end());
        std::printf("%s: %d cycles, %d check-outs; resident memory %ld -> %ld kB (%+ld kB); first "
                    "request after a change: median %.1f ms, max %.1f ms; the testbed's own share "
                    "%.1f kB per plug, %ld kB in all\n",
                    what, Cycles(), observed_->checkOuts, base.rssKb, now.rssKb, grownKb,
                    latenciesNs_[latenciesNs_.size() / 2] / 1e6, latenciesNs_.back() / 1e6,
                    harnessKbPerCycle_, harnessKb);
        if (Sanitized()) {
            std::printf(
                "resident memory not compared: the sanitizer's quarantine holds freed memory\n");
            return;
        }
        // The testbed's share is taken as at least what a fresh testbed showed (4.3 to 4.5 kB a
        // plug over 1000 plugs; a calibration after an earlier testbed reads low, its memory
        // being reused). Beyond it, measured at 1000 cycles: under 1 kB a check-out. A leaked
        // report buffer (16 kB) or thread stack per check-out exceeds the bound by far.
        const long allowedKb =
            1024 + long(std::max(harnessKbPerCycle_, 4.5) * plugs_) + observed_->checkOuts;
        EXPECT_LT(grownKb, allowedKb) << what << ": resident memory grew";
    }
};

// Answers the two requests as a watchdog does, so that reports flow back through the reader.
void AnswerLikeAWatchdog(UmockdevHidDevice& dog) {
    UmockdevHidDevice* d = &dog;
    dog.OnEachWrite([d](const Bytes& w) {
        if (w.size() < 4) {
            return;
        }
        Bytes reply(64, 0);
        if (w[1] == 90 && w[2] == 95 && w[3] == 70) {
            reply[1] = 90, reply[2] = 95, reply[3] = 90, reply[4] = 0, reply[5] = 3, reply[6] = 7;
            d->InjectInput(reply);
        } else if (w[1] == 100 && w[2] == 105 && w[3] == 100) {
            reply[1] = 100, reply[2] = 105, reply[3] = 100, reply[5] = 24, reply[6] = 3,
            reply[7] = 15;
            d->InjectInput(reply);
        }
    });
}

TEST_F(Soak, OneWatchdogPluggedAndUnpluggedAgainAndAgain) {
    // One cycle first, so that what is made once per process (fonts, caches, the window's pages
    // the test reads) is in the baseline.
    app_->main->BuildPages();
    auto warm = NewDog();
    ASSERT_TRUE(ChangeAndExpectRequest([&] { Plug(*warm); }, *warm));
    Unplug(*warm);
    latenciesNs_.clear();
    plugs_ = 0;
    const Resources base = Measure();

    for (int i = 0; i < Cycles(); ++i) {
        auto dog = NewDog();
        AnswerLikeAWatchdog(*dog);
        ASSERT_TRUE(ChangeAndExpectRequest([&] { Plug(*dog); }, *dog)) << "cycle " << i;
        ASSERT_TRUE(
            WaitFor([&] { return app_->ui().TimeListBox->count() > 0; }, kFirstRequestTimeout))
            << "cycle " << i << ": the statistics reply did not arrive";
        ASSERT_TRUE(Heartbeats(*dog, 2)) << "cycle " << i;
        ASSERT_NO_FATAL_FAILURE(Unplug(*dog)) << "cycle " << i;
        const size_t afterUnplug = dog->Writes().size();
        app_->core->SchedulerTick(); // nothing may go to the device that is gone
        EXPECT_EQ(dog->Writes().size(), afterUnplug) << "cycle " << i;
        EXPECT_FALSE(app_->state().DeviceReady());
        if (i % 50 == 0) {
            ForgetHistory();
        }
    }
    ExpectBackToBaseline(base, "one watchdog");
}

TEST_F(Soak, TwoWatchdogsComingAndGoingInTurn) {
    auto warm = NewDog();
    ASSERT_TRUE(ChangeAndExpectRequest([&] { Plug(*warm); }, *warm));
    Unplug(*warm);
    latenciesNs_.clear();
    plugs_ = 0;
    const Resources base = Measure();

    for (int i = 0; i < Cycles(); ++i) {
        auto a = NewDog();
        auto b = NewDog();
        AnswerLikeAWatchdog(*a);
        AnswerLikeAWatchdog(*b);
        // The first in the list is the one talked to: a, until it goes.
        ASSERT_TRUE(ChangeAndExpectRequest([&] { Plug(*a); }, *a)) << "cycle " << i;
        ASSERT_TRUE(Heartbeats(*a, 1)) << "cycle " << i;
        ASSERT_TRUE(ChangeAndExpectRequest([&] { Plug(*b); }, *a)) << "cycle " << i;
        EXPECT_EQ(CoreTestAccess::Device(*app_->core).DeviceNames().size(), 2u) << "cycle " << i;
        ASSERT_TRUE(Heartbeats(*a, 1)) << "cycle " << i;
        EXPECT_TRUE(b->Writes().empty()) << "cycle " << i << ": the second watchdog is only held";
        ASSERT_TRUE(ChangeAndExpectRequest([&] { a->Unplug(); }, *b)) << "cycle " << i;
        ASSERT_TRUE(Heartbeats(*b, 1)) << "cycle " << i;
        const size_t aWrites = a->Writes().size();
        ASSERT_NO_FATAL_FAILURE(Unplug(*b)) << "cycle " << i;
        const size_t bWrites = b->Writes().size();
        app_->core->SchedulerTick();
        EXPECT_EQ(a->Writes().size(), aWrites) << "cycle " << i;
        EXPECT_EQ(b->Writes().size(), bWrites) << "cycle " << i;
        if (i % 50 == 0) {
            ForgetHistory();
        }
    }
    ExpectBackToBaseline(base, "two watchdogs");
}

} // namespace
