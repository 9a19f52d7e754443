// The program on the real hidraw controller against emulated watchdogs that misbehave: one that
// vanishes in the middle of a write, one that answers nothing, one that floods input reports.
#include "support/UmockdevWatchdog.h" // before any Qt header

#include "SimDevice.h"
#include "platform/linux/hid/HidrawController.h"
#include "support/AppFixture.h"
#include "support/WaitFor.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QListWidget>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <time.h>

using namespace std::chrono_literals;

namespace {

constexpr auto kTimeout = 5s;

bool IsHeartbeat(const Bytes& w) {
    return w.size() > 2 && w[1] == 19 && w[2] == 47;
}

class DeviceFaults : public ::testing::Test {
protected:
    UmockdevBed bed_;
    HidrawController hid_;
    AppFixture app_;
    int nextNumber_ = 0;

    void SetUp() override {
        app_.ports.hid = &hid_;
        app_.StartMainWindow();
        app_.StartOtherWindows();
        hid_.Start();
    }
    void TearDown() override {
        app_.tool.reset();
        app_.hidDialog.reset();
        app_.main.reset();
    }

    std::unique_ptr<UmockdevHidDevice> PlugDog() {
        UmockdevHidDevice::Options o;
        o.number = nextNumber_++;
        auto dog = std::make_unique<UmockdevHidDevice>(bed_, o);
        dog->Plug();
        EXPECT_TRUE(WaitFor([&] {
            return app_.state().DeviceReady() && dog->Writes().size() >= 3;
        })) << "the first requests did not come";
        return dog;
    }
};

TEST_F(DeviceFaults, DeviceVanishingDuringAWriteEndsCleanlyAndAReplugWorks) {
    auto dog = PlugDog();
    dog->HoldWrites(true);
    std::thread unplugger([&] {
        if (dog->WaitForHeldWrite(kTimeout)) {
            dog->Unplug();
        }
    });
    // The heartbeat's write blocks until the device goes; then it fails, and nothing is shown.
    app_.core->SchedulerTick();
    unplugger.join();
    EXPECT_TRUE(WaitFor([&] { return !app_.state().DeviceReady(); })) << "the loss was not noticed";
    EXPECT_EQ(app_.device().ActiveDevice(), nullptr);
    EXPECT_TRUE(app_.dialogs.errors.isEmpty()) << app_.dialogs.errors.join("; ").toStdString();
    app_.core->SchedulerTick(); // nothing to send to, nothing breaks

    auto again = PlugDog();
    app_.core->SchedulerTick();
    EXPECT_TRUE(IsHeartbeat(again->Writes().back()));
}

TEST_F(DeviceFaults, DeviceThatAnswersNothingStillGetsItsHeartbeats) {
    auto dog = PlugDog();
    const auto first = dog->Writes();
    ASSERT_EQ(first.size(), 3u);
    for (int i = 0; i < 5; ++i) {
        app_.core->SchedulerTick();
    }
    const auto all = dog->Writes();
    ASSERT_EQ(all.size(), 8u);
    EXPECT_TRUE(std::all_of(all.begin() + 3, all.end(), IsHeartbeat));
    // No reply: the settings stay as they were and no reset is listed.
    EXPECT_EQ(app_.ui().TimeListBox->count(), 0);
    EXPECT_FALSE(app_.ui().CheckBox3->isChecked());
    EXPECT_TRUE(app_.state().DeviceReady());
    EXPECT_TRUE(app_.dialogs.errors.isEmpty());
}

// Any HID device plugged in makes the program walk the bus again and ask the watchdog for its
// reset list again; the list then shows that answer, not the answers added up.
TEST_F(DeviceFaults, AKeyboardPluggedWhileTheWatchdogStaysListsEachResetOnce) {
    UmockdevHidDevice::Options o;
    o.number = nextNumber_++;
    UmockdevHidDevice dog(bed_, o);
    std::mutex mutex;
    Sim::DeviceState state;
    // The device sends one record twice: both are listed.
    state.records = {{24, 3, 5, 14, 7}, {24, 3, 5, 14, 7}, {24, 3, 6, 1, 2}};
    dog.OnEachWrite([&](const Bytes& written) {
        std::vector<Bytes> answers;
        {
            std::lock_guard<std::mutex> lock(mutex);
            answers = Sim::Answer(state, written);
        }
        for (const Bytes& a : answers) {
            dog.InjectInput(a);
        }
    });
    QSignalSpy records(&app_.device(), &DeviceSession::StatisticsRecordReceived);
    dog.Plug();
    ASSERT_TRUE(WaitFor([&] { return records.count() == 3; })) << records.count();
    EXPECT_EQ(app_.ui().TimeListBox->count(), 3);

    UmockdevHidDevice::Options k;
    k.number = nextNumber_++;
    k.product = "USB Keyboard";
    k.descriptor = descriptors::Keyboard();
    k.vendorId = 0x046d;
    k.productId = 0xc31c;
    UmockdevHidDevice keyboard(bed_, k);
    // Each change of the bus, the keyboard coming and going, brings one more answer.
    const std::function<void()> changes[] = {[&] { keyboard.Plug(); }, [&] { keyboard.Unplug(); }};
    for (int answers = 2; answers <= 3; ++answers) {
        changes[answers - 2]();
        ASSERT_TRUE(WaitFor([&] { return records.count() == 3 * answers; }))
            << "answer " << answers << " did not come: " << records.count();
        EXPECT_TRUE(app_.state().DeviceReady());
        EXPECT_EQ(app_.ui().TimeListBox->count(), 3) << "after answer " << answers;
        EXPECT_EQ(app_.device().ResetRecords().size(), 3u) << "after answer " << answers;
    }
    EXPECT_EQ(app_.ui().TimeListBox->item(0)->text(), app_.ui().TimeListBox->item(1)->text());
}

// Counts paint events of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

// CPU time the calling thread has used, in milliseconds: unlike the clock on the wall it does
// not run while the machine gives the thread no core.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

TEST_F(DeviceFaults, FloodOfInputReportsLeavesTheWindowResponsiveAndTheHeartbeatOnTime) {
    auto dog = PlugDog();
    QListWidget* history = app_.ui().HistoryListBox;
    ASSERT_FALSE(history->isVisible()) << "the history is to be on a page not shown";
    PaintCounter paints;
    history->viewport()->installEventFilter(&paints);
    int delivered = 0;
    QByteArray lastData;
    QObject::connect(&hid_, &HidController::DeviceData,
                     [&](HidDevice*, quint8, const QByteArray& data) {
                         ++delivered;
                         lastData = data;
                     });
    int ticks = 0;
    QObject::connect(&app_.device().SchedulerTimer(), &BeatTimer::timeout, [&] { ++ticks; });

    // 10 000 reports a second for 10 s from the device, while the real timers run.
    constexpr int kPerSecond = 10000;
    constexpr int kSeconds = 10;
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        Bytes report(64, 0);
        report[1] = 1, report[2] = 2, report[3] = 3; // no reply of the protocol
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerSecond * kSeconds && !stop; ++i) {
            std::this_thread::sleep_until(start +
                                          std::chrono::microseconds(i * (1000000 / kPerSecond)));
            report[4] = uint8_t(i);
            dog->InjectInput(report);
        }
    });

    // A GUI timer that keeps firing shows a responsive window. Between two of its ticks the GUI
    // thread may be kept from running by a busy machine, which is nobody's fault here; what the
    // program answers for is the work it does there in one go: the thread's CPU time between
    // ticks. The gap on the wall clock is shown for the record.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longestGap = 0;
    double lastCpu = ThreadCpuMs(), longestBusyMs = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double cpu = ThreadCpuMs();
        longestGap = std::max(longestGap, now - last);
        longestBusyMs = std::max(longestBusyMs, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    });
    probe.start(10);
    const size_t writesBefore = dog->Writes().size();
    const int ticksBefore = ticks;
    WaitFor([] { return false; }, std::chrono::seconds(kSeconds));
    stop = true;
    flood.join();
    probe.stop();
    const size_t heartbeats = dog->Writes().size() - writesBefore;
    const int beatTicks = ticks - ticksBefore;

    // How many reports get through in 10 s is the machine's speed. That they are still taken
    // in is not: with the backlog gone, the next report reaches the program.
    const size_t backlog = dog->DropInputs();
    Bytes marker(64, 0);
    marker[1] = 1, marker[2] = 2, marker[3] = 3, marker[4] = 'E', marker[5] = 'N', marker[6] = 'D';
    dog->InjectInput(marker);
    EXPECT_TRUE(WaitFor([&] { return lastData.contains("END"); }))
        << "the reader stopped taking reports in";

    RecordProperty("delivered", delivered);
    RecordProperty("longest_gap_ms", int(longestGap));
    RecordProperty("longest_busy_ms", int(longestBusyMs));
    std::printf("flood: %d reports shown, %zu left queued, %zu heartbeats on %d ticks, longest "
                "GUI gap %lld ms (%.1f ms of it busy), %d paints\n",
                delivered, backlog, heartbeats, beatTicks, static_cast<long long>(longestGap),
                longestBusyMs, paints.paints);
    EXPECT_GT(delivered, 1) << "the reports were not taken in";
    EXPECT_EQ(history->count(), std::min(delivered, TMainForm::HistoryLines));
    // A quarter of a second of work without a turn of the event loop is a window that stalls
    // (at 10 000 reports a second, a program that drains them all in one go never returns).
    EXPECT_LT(longestBusyMs, 250) << "the window stalled";
    // Every tick of the heartbeat timer reached the device, none held back by the flood; and
    // the timer ran (the window's stall, above, is what would make it late).
    EXPECT_EQ(heartbeats, size_t(beatTicks));
    EXPECT_GE(beatTicks, 1);
    EXPECT_EQ(paints.paints, 0) << "the hidden history was redrawn";
    EXPECT_TRUE(app_.dialogs.errors.isEmpty());
}

} // namespace
