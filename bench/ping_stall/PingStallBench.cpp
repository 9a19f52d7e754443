// Measures how long the GUI event loop stalls while the ping monitor checks a host: a 1 ms
// precise timer runs on the GUI thread and the longest gap between its ticks is reported, for
// checks of an answering host, of a host that ignores echoes, of an unresolvable name and, for
// comparison, for the same echoes made on the GUI thread itself.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "NetnsEnter.h"
#include "platform/linux/time/SystemClock.h"
#include "window/PingMonitor.h"
#include "platform/linux/net/LinuxIcmpEchoClient.h"

namespace {

// Watches the event loop: the longest time between two ticks of a 1 ms timer.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            Note(now);
        });
    }
    void Start() {
        longest_ = 0;
        last_ = 0;
        clock_.start();
        timer_.start();
    }
    double StopMs() {
        Note(clock_.nsecsElapsed());
        timer_.stop();
        return static_cast<double>(longest_) / 1e6;
    }

private:
    // Gaps count from the start and up to the stop, so a stall at either end is seen too.
    void Note(qint64 now) {
        if (now - last_ > longest_) {
            longest_ = now - last_;
        }
        last_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

void SetSysctl(const char* path, const char* value) {
    std::ofstream(path) << value << "\n";
}

struct Result {
    double longestStallMs;
    double msPerCheck;
    QString lastLine;
};

Result MeasureMonitor(PingMonitor& monitor, QComboBox& combo, QListWidget& log, const QString& host,
                      int checks) {
    combo.addItem(host);
    combo.setCurrentIndex(combo.count() - 1);
    StallProbe probe;
    QEventLoop loop;
    QObject::connect(&monitor, &PingMonitor::CheckFinished, &loop, &QEventLoop::quit);
    QElapsedTimer total;
    probe.Start();
    total.start();
    for (int i = 0; i < checks; ++i) {
        // Tick from the event loop, as TimerPing does.
        QTimer::singleShot(0, &monitor, &PingMonitor::TimerPingTimer);
        loop.exec();
    }
    const double ms = static_cast<double>(total.elapsed()) / checks;
    const double stall = probe.StopMs();
    combo.setCurrentIndex(0);
    return {stall, ms, log.item(0)->text()};
}

Result MeasureOnGuiThread(const QString& host, int checks) {
    LinuxIcmpEchoClientFactory factory;
    StallProbe probe;
    QEventLoop loop;
    QElapsedTimer total;
    bool ok = false;
    probe.Start();
    total.start();
    for (int i = 0; i < checks; ++i) {
        QTimer::singleShot(0, [&] {
            double average = 0;
            ok = PingMonitor::Ping(factory.Create(), host, PingMonitor::EchoCount, average);
            loop.quit();
        });
        loop.exec();
    }
    const double ms = static_cast<double>(total.elapsed()) / checks;
    return {probe.StopMs(), ms, ok ? QStringLiteral("answered") : QStringLiteral("failed")};
}

void Print(const char* what, const Result& r) {
    std::printf("%-44s %10.2f %12.1f   %s\n", what, r.longestStallMs, r.msPerCheck,
                r.lastLine.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv) {
    EnterOwnNetworkNamespace(argc, argv, HG_NETNS_SCRIPT);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    QComboBox combo;
    QListWidget log;
    QLineEdit edit;
    BeatTimer timerPing;
    SystemClock clock;
    LinuxIcmpEchoClientFactory echo;
    PingMonitor monitor(&combo, &log, &edit, &timerPing, clock, echo, {});
    timerPing.stop(); // the bench ticks by itself

    std::printf("%-44s %10s %12s   %s\n", "case", "stall ms", "ms/check", "last line");
    Print("monitor, answering 127.0.0.1 (20 checks)",
          MeasureMonitor(monitor, combo, log, QStringLiteral("127.0.0.1"), 20));
    Print("monitor, answering ::1 (20 checks)",
          MeasureMonitor(monitor, combo, log, QStringLiteral("::1"), 20));
    Print("monitor, unresolvable name (5 checks)",
          MeasureMonitor(monitor, combo, log, QStringLiteral("no-such-host.invalid"), 5));
    SetSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1");
    Print("monitor, unanswering 127.0.0.1 (3 checks)",
          MeasureMonitor(monitor, combo, log, QStringLiteral("127.0.0.1"), 3));
    Print("echoes on the GUI thread, unanswering (1)",
          MeasureOnGuiThread(QStringLiteral("127.0.0.1"), 1));
    SetSysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "0");
    return 0;
}
