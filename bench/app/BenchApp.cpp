// One run of the program, or of a bare Qt Widgets window with a tray icon, for bench/run.sh.
// Run under umockdev's preload (both kinds, so that both pay the same):
//   bench_app program|bare [--seconds N] [--load] [--plugs N]
//   bench_app program|bare --startup-only --started NS
//   bench_app program --rescans N [--devices D]
//   bare-text: the bare window with one line of text in it, so that it loads the fonts
// program: the real start (RunProgram on the real backends) with an emulated watchdog plugged
// in; bare: a QWidget window with a QSystemTrayIcon and a 500 ms precise timer.
// --startup-only prints startup_ms alone and ends; the program then runs without a testbed, so
// that the emulation's own set-up is not counted as the program's.
// Prints "key value" lines:
//   startup_ms   (--startup-only) from --started (CLOCK_REALTIME ns, date +%s%N, taken just
//                before exec) to the window's first show event
//   period_med_ms, period_p99_ms   |period - 500 ms| of the heartbeats the device received
//                (bare: of the timer's ticks) over --seconds
//   timer_med_ms, timer_p99_ms     program: the same of its heartbeat timer's ticks
//   plug_med_ms, plug_max_ms       plug (its uevents sent) to the first request written
//   stall_ms     longest gap of a 1 ms timer over 5 s (bare only; the program's is
//   bench_ping_stall)
//   rescan_stall_med_ms, rescan_stall_max_ms   (--rescans) with D HID devices plugged, the
//                watchdog among them, N rescans made by plugging and unplugging one more
//                device in turn: the longest gap of a 1 ms timer on the GUI thread from the
//                uevents sent (the emulation's own work done) until the rescan has selected
//                the watchdog again and 20 ms more
#include "support/UmockdevWatchdog.h" // before any Qt header

#include "core/ports/Clock.h"
#include "core/Core.h"
#include "support/CoreTestAccess.h"
#include "window/DevReader.h"
#include "window/Program.h"
#include "desktop/RealPlatform.h"

#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <optional>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Args {
    bool program = true;
    bool text = false; // bare window with one line of text: what the font stack alone costs
    int seconds = 120;
    int plugs = 20;
    int rescans = 0;
    int devices = 20;
    bool load = false;
    long long started = 0;
    bool startupOnly = false;
};

long long MonotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Runs the event loop for d, sleeping while nothing happens.
void Spin(std::chrono::milliseconds d) {
    QEventLoop loop;
    QTimer::singleShot(d, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

long long RealtimeNs() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// |period - 500 ms| of consecutive stamps: median and p99, in ms.
std::pair<double, double> PeriodError(const std::vector<long long>& stamps) {
    std::vector<double> e;
    for (size_t i = 1; i < stamps.size(); ++i) {
        e.push_back(std::fabs((stamps[i] - stamps[i - 1]) / 1e6 - 500.0));
    }
    if (e.empty()) {
        return {NAN, NAN};
    }
    std::sort(e.begin(), e.end());
    const auto at = [&](double q) {
        return e[std::min(e.size() - 1, size_t(q * double(e.size())))];
    };
    return {at(0.5), at(0.99)};
}

class ShowWatch : public QObject {
public:
    long long shownNs = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (shownNs == 0 && e->type() == QEvent::Show && o->isWidgetType() &&
            static_cast<QWidget*>(o)->isWindow() &&
            std::strcmp(o->metaObject()->className(), "QMessageBox") != 0) {
            shownNs = RealtimeNs();
        }
        return false;
    }
};

std::vector<std::thread> gLoad;
std::atomic<bool> gStopLoad{false};
void StartLoad() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
        gLoad.emplace_back([] {
            volatile unsigned long x = 0;
            while (!gStopLoad) {
                x = x + 1;
            }
        });
    }
}
void StopLoad() {
    gStopLoad = true;
    for (auto& t : gLoad) {
        t.join();
    }
}

struct Report {
    void Print(const char* key, double v) { std::printf("%s %.3f\n", key, v); }
};

double Median(std::vector<double> v) {
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TMainForm* FindMainForm() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* f = qobject_cast<TMainForm*>(w)) {
            return f;
        }
    }
    return nullptr;
}

// The GUI thread's longest stall around each rescan, with a.devices HID devices plugged.
int RescanBench(const Args& a, TMainForm* main,
                const std::function<std::unique_ptr<UmockdevHidDevice>(int)>& plugOther) {
    Report out;
    if (main == nullptr) {
        std::fprintf(stderr, "no main window\n");
        return 1;
    }
    Spin(std::chrono::milliseconds(500)); // the watchdog's own plug handled first
    std::vector<std::unique_ptr<UmockdevHidDevice>> others;
    for (int i = 1; i < a.devices; ++i) {
        others.push_back(plugOther(i));
        Spin(std::chrono::milliseconds(20)); // each plug is a change of its own, drained in turn
    }
    int selected = 0;
    QObject::connect(&main->core, &Core::DeviceSelected, [&] { ++selected; });
    Spin(std::chrono::milliseconds(2000));

    std::vector<long long> ticks;
    ticks.reserve(size_t(a.rescans) * 400 + 1000);
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] { ticks.push_back(MonotonicNs()); });
    probe.start(1);
    Spin(std::chrono::milliseconds(100));

    std::vector<double> stalls;
    std::unique_ptr<UmockdevHidDevice> extra;
    for (int i = 0; i < a.rescans; ++i) {
        const int before = selected;
        if (extra) {
            extra->Unplug();
            extra.reset();
        } else {
            extra = plugOther(a.devices + i);
        }
        // From here: the emulation's own work on this thread (the testbed's files, the
        // uevents sent) is not the program's.
        const long long t0 = MonotonicNs();
        QElapsedTimer waited;
        waited.start();
        while (selected == before && waited.elapsed() < 5000) {
            Spin(std::chrono::milliseconds(1));
        }
        if (selected == before) {
            std::fprintf(stderr, "rescan %d never selected the watchdog\n", i);
            return 1;
        }
        Spin(std::chrono::milliseconds(20)); // whatever follows the rescan on the GUI thread
        const long long t1 = MonotonicNs();
        long long longest = 0;
        long long last = t0;
        for (long long tick : ticks) {
            if (tick > t0 && tick <= t1) {
                longest = std::max(longest, tick - last);
                last = tick;
            }
        }
        stalls.push_back(longest / 1e6);
        Spin(std::chrono::milliseconds(80));
    }
    probe.stop();
    out.Print("rescan_stall_med_ms", Median(stalls));
    out.Print("rescan_stall_max_ms", *std::max_element(stalls.begin(), stalls.end()));
    if (extra) {
        others.push_back(std::move(extra));
    }
    for (auto& other : others) {
        other->Unplug();
        Spin(std::chrono::milliseconds(20)); // drained before the next, as plugging was
    }
    return 0;
}

int RunProgramBench(const Args& a, UmockdevBed* bed, ShowWatch& watch) {
    Report out;
    QTemporaryDir folder;
    std::mutex m;
    std::vector<long long> stamps;
    long long firstWriteNs = 0;
    int number = 0;
    auto plug = [&](bool record) {
        UmockdevHidDevice::Options o;
        o.number = number++;
        auto dog = std::make_unique<UmockdevHidDevice>(*bed, o);
        dog->OnEachWrite([&, record](const Bytes& w) {
            const long long now = MonotonicNs();
            std::lock_guard lock(m);
            if (firstWriteNs == 0) {
                firstWriteNs = now;
            }
            if (record && w.size() > 2 && w[1] == 19 && w[2] == 47) {
                stamps.push_back(now);
            }
        });
        dog->Plug();
        return dog;
    };

    std::unique_ptr<RealPlatform> platform;
    ProgramHooks hooks;
    QtDialogs dialogs;
    hooks.acquireSingleInstance = [] { return true; };
    hooks.dialogs = &dialogs;
    hooks.makePorts = [&] {
        const QString f = folder.path();
        platform = std::make_unique<RealPlatform>(f + "/hangguard", f + "/", f + "/autostart");
        return &platform->ports;
    };
    hooks.runLoop = [&] {
        if (a.startupOnly) {
            Spin(std::chrono::milliseconds(200));
            out.Print("startup_ms", (watch.shownNs - a.started) / 1e6);
            return 0;
        }
        auto dog = plug(true);
        if (a.rescans > 0) {
            return RescanBench(a, FindMainForm(), [&](int n) {
                UmockdevHidDevice::Options o;
                o.number = number++;
                o.product = "HID Device " + std::to_string(n);
                o.descriptor = descriptors::Keyboard();
                o.productId = static_cast<uint16_t>(0x1000 + n);
                auto other = std::make_unique<UmockdevHidDevice>(*bed, o);
                other->Plug();
                return other;
            });
        }
        // The heartbeat's timer as the bare window's is measured: on the GUI thread, before
        // the write goes through the emulation's threads.
        std::vector<long long> ticks;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* form = qobject_cast<TMainForm*>(w)) {
                const BeatTimer& timer = CoreTestAccess::Device(form->core).SchedulerTimer();
                QObject::connect(&timer, &BeatTimer::timeout, [&ticks, &timer] {
                    if (timer.interval() == 500) {
                        ticks.push_back(MonotonicNs());
                    }
                });
            }
        }
        Spin(std::chrono::milliseconds(2000));
        if (a.load) {
            StartLoad();
        }
        {
            std::lock_guard lock(m);
            stamps.clear();
        }
        ticks.clear();
        QElapsedTimer all;
        all.start();
        while (all.elapsed() < a.seconds * 1000LL) {
            Spin(std::chrono::milliseconds(250));
        }
        if (a.load) {
            StopLoad();
        }
        {
            std::lock_guard lock(m);
            const auto [med, p99] = PeriodError(stamps);
            out.Print("period_med_ms", med);
            out.Print("period_p99_ms", p99);
            out.Print("heartbeats", double(stamps.size()));
        }
        const auto [tmed, tp99] = PeriodError(ticks);
        out.Print("timer_med_ms", tmed);
        out.Print("timer_p99_ms", tp99);
        dog->Unplug();
        Spin(std::chrono::milliseconds(100));
        if (!a.load && a.plugs > 0) {
            std::vector<double> lat;
            for (int i = 0; i < a.plugs; ++i) {
                {
                    std::lock_guard lock(m);
                    firstWriteNs = 0;
                }
                auto d = plug(false);
                const long long plugged = MonotonicNs();
                QEventLoop loop;
                QTimer poll; // the write happens on the GUI thread; look right after each event
                poll.setTimerType(Qt::PreciseTimer);
                QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                    std::lock_guard lock(m);
                    if (firstWriteNs) {
                        lat.push_back((firstWriteNs - plugged) / 1e6);
                        loop.quit();
                    }
                });
                poll.start(1);
                QTimer::singleShot(5000, &loop, &QEventLoop::quit);
                loop.exec();
                Spin(std::chrono::milliseconds(50));
                d->Unplug();
                Spin(std::chrono::milliseconds(100));
            }
            std::sort(lat.begin(), lat.end());
            if (!lat.empty()) {
                out.Print("plug_med_ms", lat[lat.size() / 2]);
                out.Print("plug_max_ms", lat.back());
            }
        }
        return 0;
    };
    RunProgram(hooks);
    platform.reset();
    return 0;
}

int RunBareBench(const Args& a, ShowWatch& watch) {
    Report out;
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(640, 480);
    std::optional<QLabel> line;
    if (a.text) {
        line.emplace(QStringLiteral("Программа запущена"), &window);
        line->move(8, 8);
    }
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/nothing")));
    tray.show();
    std::vector<long long> stamps;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] { stamps.push_back(MonotonicNs()); });
    window.show();
    Spin(std::chrono::milliseconds(200));
    if (a.startupOnly) {
        out.Print("startup_ms", (watch.shownNs - a.started) / 1e6);
        return 0;
    }
    Spin(std::chrono::milliseconds(1800));
    if (a.load) {
        StartLoad();
    }
    beat.start(500);
    QElapsedTimer all;
    all.start();
    while (all.elapsed() < a.seconds * 1000LL) {
        Spin(std::chrono::milliseconds(250));
    }
    beat.stop();
    if (a.load) {
        StopLoad();
    }
    const auto [med, p99] = PeriodError(stamps);
    out.Print("period_med_ms", med);
    out.Print("period_p99_ms", p99);
    out.Print("heartbeats", double(stamps.size()));
    if (!a.load) {
        // The longest gap of a 1 ms timer over 5 s: what an idle window stalls anyway.
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        probe.start(1);
        Spin(std::chrono::milliseconds(5000));
        out.Print("stall_ms", longest / 1e6);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    Args a;
    for (int i = 1; i < argc; ++i) {
        const std::string s = argv[i];
        auto next = [&] { return i + 1 < argc ? std::atoll(argv[++i]) : 0LL; };
        if (s == "program")
            a.program = true;
        else if (s == "bare")
            a.program = false;
        else if (s == "bare-text")
            a.program = false, a.text = true;
        else if (s == "--seconds")
            a.seconds = int(next());
        else if (s == "--plugs")
            a.plugs = int(next());
        else if (s == "--rescans")
            a.rescans = int(next());
        else if (s == "--devices")
            a.devices = int(next());
        else if (s == "--started")
            a.started = next();
        else if (s == "--load")
            a.load = true;
        else if (s == "--startup-only")
            a.startupOnly = true;
    }
    std::unique_ptr<UmockdevBed> bed;
    if (a.program && !a.startupOnly) {
        bed = std::make_unique<UmockdevBed>(); // before any thread and any udev monitor
    }
    QApplication app(argc, argv);
    ShowWatch watch;
    app.installEventFilter(&watch);
    std::fflush(stdout);
    const int rc = a.program ? RunProgramBench(a, bed.get(), watch) : RunBareBench(a, watch);
    std::fflush(stdout);
    return rc;
}
