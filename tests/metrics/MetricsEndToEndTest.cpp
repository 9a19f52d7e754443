// The metrics file end to end: the core on the real hidraw controller against an emulated
// watchdog that answers, the file checked by promtool and scraped from a real node_exporter on
// loopback: plug, settings reply, reset list, a display adapter lost, unplug, stop.
#include "support/UmockdevWatchdog.h" // before any Qt header
#include "support/ChangelogVersion.h"

#include "PrometheusTools.h"
#include "core/Core.h"
#include "platform/linux/SystemClock.h"
#include "core/adapters/Census.h"
#include "fakes/FakeAdapterSource.h"
#include "fakes/FakeEchoClient.h"
#include "fakes/FakeCorePorts.h"
#include "support/CoreTestAccess.h"
#include "metrics/MetricsFile.h"
#include "platform/linux/LinuxMetricsTarget.h"
#include "platform/linux/HidrawController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;

namespace {

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Answers the two requests as a watchdog does: sound on, countdown choice 4 (5 minutes),
// firmware 7, and one past reset on 15 March 2024 at 10:42.
void AnswerLikeAWatchdog(UmockdevHidDevice& dog) {
    UmockdevHidDevice* d = &dog;
    dog.OnEachWrite([d](const Bytes& w) {
        if (w.size() < 4) {
            return;
        }
        Bytes reply(64, 0);
        if (w[1] == 90 && w[2] == 95 && w[3] == 70) {
            reply[1] = 90, reply[2] = 95, reply[3] = 90, reply[4] = 1, reply[5] = 4, reply[6] = 7;
            d->InjectInput(reply);
        } else if (w[1] == 100 && w[2] == 105 && w[3] == 100) {
            reply[1] = 100, reply[2] = 105, reply[3] = 100, reply[5] = 24, reply[6] = 3,
            reply[7] = 15, reply[8] = 10, reply[9] = 42;
            d->InjectInput(reply);
        }
    });
}

class MetricsEndToEnd : public ::testing::Test {
protected:
    UmockdevBed bed_;
    SystemClock clock_;
    HidrawController hid_;
    FakeCorePorts fakes_{QStringLiteral("hangguardd")};
    QTemporaryDir textfileDir_;
    std::unique_ptr<Core> core_;
    std::unique_ptr<MetricsFile> file_;
    std::unique_ptr<prom::NodeExporter> exporter_;
    QString promtool_;
    QByteArray scraped_;

    void SetAdapters(int n) { fakes_.adapters.SetDisplayAdapters(n); }

    void SetUp() override {
        promtool_ = prom::Find(QStringLiteral("promtool"));
        const QString exporter = prom::Find(QStringLiteral("prometheus-node-exporter"));
        if (promtool_.isEmpty() || exporter.isEmpty()) {
            GTEST_SKIP() << "promtool or prometheus-node-exporter is not installed (Debian "
                            "packages prometheus, prometheus-node-exporter)";
        }
        fakes_.ports.clock = &clock_;
        fakes_.ports.hid = &hid_;
        SetAdapters(2);
        core_ = CoreTestAccess::Make(
            fakes_.ports,
            [](const QString& message) { ADD_FAILURE() << "error: " << message.toStdString(); },
            CoreFace::Service());
        core_->Start();
        // The watch on, a baseline of two adapters, a 3-minute countdown that asks the
        // watchdog to hold the machine, no reboot by the program.
        Options& options = CoreTestAccess::CurrentOptions(*core_);
        options.watchAdapters = true;
        CoreTestAccess::FactsOf(*core_).SetSavedAdapterCount(2);
        options.countdownChoice = 1;
        options.useHgInReboot = true;

        exporter_ = std::make_unique<prom::NodeExporter>(exporter, textfileDir_.path());
        ASSERT_TRUE(exporter_->Started()) << exporter_->Log().toStdString();
        file_ = std::make_unique<MetricsFile>(
            std::make_unique<LinuxMetricsTarget>(
                textfileDir_.filePath(QStringLiteral("hangguard.prom"))),
            *core_, nullptr, 1s);
        hid_.Start();
        file_->Start();
    }

    void TearDown() override {
        file_.reset();
        core_.reset();
        exporter_.reset();
    }

    QString Value(const QString& series) const { return prom::SampleValue(scraped_, series); }
    // The exporter writes large values in exponent form.
    qint64 Number(const QString& series) const { return qint64(Value(series).toDouble()); }

    // Runs the program's loop and scrapes until pred holds for a scrape.
    bool ScrapeUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 30s) {
        QDeadlineTimer deadline(timeout);
        while (!deadline.hasExpired()) {
            QDeadlineTimer slice(100ms);
            while (!slice.hasExpired()) {
                QCoreApplication::processEvents(
                    QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
            }
            scraped_ = exporter_->Scrape();
            if (!scraped_.isEmpty() && pred()) {
                return true;
            }
        }
        return false;
    }

    void ExpectPromtoolClean() {
        const prom::Result r = prom::Run(
            promtool_, {QStringLiteral("check"), QStringLiteral("metrics")}, Read(file_->Path()));
        EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.trimmed().isEmpty()) << r.out.toStdString();
        EXPECT_TRUE(r.err.trimmed().isEmpty()) << r.err.toStdString();
    }
};

TEST_F(MetricsEndToEnd, NodeExporterServesTheStateFromPlugToStop) {
    // Start: no watchdog, two adapters as the baseline says.
    ASSERT_TRUE(ScrapeUntil([&] { return Value(QStringLiteral("hangguard_watchdogs")) == "0"; }))
        << scraped_.toStdString();
    EXPECT_EQ(Value(QStringLiteral("node_textfile_scrape_error")), QStringLiteral("0"));
    EXPECT_EQ(Value(QStringLiteral("hangguard_up")), QStringLiteral("1"));
    EXPECT_EQ(Value(QStringLiteral("hangguard_build_info{version=\"%1\"}").arg(ChangelogVersion())),
              QStringLiteral("1"));
    EXPECT_EQ(Value(QStringLiteral("hangguard_display_adapters")), QStringLiteral("2"));
    EXPECT_EQ(Value(QStringLiteral("hangguard_display_adapters_baseline")), QStringLiteral("2"));
    EXPECT_EQ(Value(QStringLiteral("hangguard_adapter_countdown_active")), QStringLiteral("0"));
    EXPECT_EQ(Value(QStringLiteral("hangguard_heartbeat_write_failures_total")),
              QStringLiteral("0"));
    // Not known yet: left out.
    EXPECT_FALSE(scraped_.contains("hangguard_device_info"));
    EXPECT_FALSE(scraped_.contains("hangguard_heartbeat_last_timestamp_seconds"));
    EXPECT_FALSE(scraped_.contains("hangguard_resets"));
    // The file's write time, under the name the alert rules look for (a bare name or a path,
    // by the exporter's version).
    const QRegularExpression mtime(
        QStringLiteral("^node_textfile_mtime_seconds\\{file=\"(.*/)?hangguard\\.prom\"\\} "),
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(mtime.match(QString::fromUtf8(scraped_)).hasMatch()) << scraped_.toStdString();
    ExpectPromtoolClean();

    // Plug: the watchdog answers the requests and takes the heartbeats.
    UmockdevHidDevice::Options o;
    auto dog = std::make_unique<UmockdevHidDevice>(bed_, o);
    AnswerLikeAWatchdog(*dog);
    const qint64 plugged = QDateTime::currentSecsSinceEpoch();
    dog->Plug();
    const QString fed = QStringLiteral("hangguard_watchdog_fed{device=\"%1\"}")
                            .arg(QString::fromStdString(dog->Devnode()));
    ASSERT_TRUE(ScrapeUntil([&] {
        return Value(QStringLiteral("hangguard_watchdogs")) == "1" &&
               Value(QStringLiteral("hangguard_resets")) == "1" &&
               !Value(QStringLiteral("hangguard_heartbeat_last_timestamp_seconds")).isEmpty() &&
               scraped_.contains("hangguard_device_info");
    })) << scraped_.toStdString();
    EXPECT_EQ(Value(fed), QStringLiteral("1")) << scraped_.toStdString();
    EXPECT_EQ(Value(QStringLiteral("hangguard_device_countdown_seconds")), QStringLiteral("300"));
    EXPECT_EQ(Value(QStringLiteral("hangguard_device_sound_enabled")), QStringLiteral("1"));
    EXPECT_EQ(Value(QStringLiteral("hangguard_device_info{firmware=\"7\"}")), QStringLiteral("1"));
    EXPECT_EQ(Number(QStringLiteral("hangguard_last_reset_timestamp_seconds")),
              QDateTime(QDate(2024, 3, 15), QTime(10, 42), Qt::LocalTime).toSecsSinceEpoch());
    const qint64 heartbeat = Number(QStringLiteral("hangguard_heartbeat_last_timestamp_seconds"));
    EXPECT_GE(heartbeat, plugged);
    EXPECT_LE(heartbeat, QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(Value(QStringLiteral("hangguard_heartbeat_write_failures_total")),
              QStringLiteral("0"));
    // The heartbeat keeps moving on while the watchdog is fed.
    EXPECT_TRUE(ScrapeUntil([&] {
        return Number(QStringLiteral("hangguard_heartbeat_last_timestamp_seconds")) > heartbeat;
    })) << scraped_.toStdString();
    file_->SetPingResult(QStringLiteral("127.0.0.1"), true);
    ASSERT_TRUE(ScrapeUntil([&] {
        return Value(QStringLiteral("hangguard_ping_up{host=\"127.0.0.1\"}")) == "1";
    })) << scraped_.toStdString();
    EXPECT_EQ(Value(QStringLiteral("node_textfile_scrape_error")), QStringLiteral("0"));
    ExpectPromtoolClean();

    // A display adapter goes: the countdown runs.
    SetAdapters(1);
    fakes_.devNodes.Change();
    ASSERT_TRUE(ScrapeUntil([&] {
        return Value(QStringLiteral("hangguard_adapter_countdown_active")) == "1" &&
               Value(QStringLiteral("hangguard_adapter_countdown_remaining_seconds")).toInt() < 179;
    })) << scraped_.toStdString();
    EXPECT_EQ(Value(QStringLiteral("hangguard_display_adapters")), QStringLiteral("1"));
    EXPECT_EQ(Value(QStringLiteral("hangguard_display_adapters_baseline")), QStringLiteral("2"));
    EXPECT_GT(Value(QStringLiteral("hangguard_adapter_countdown_remaining_seconds")).toInt(), 0);
    ExpectPromtoolClean();

    // Unplug: no watchdog, and nothing of its settings or reset list stays.
    dog->Unplug();
    ASSERT_TRUE(ScrapeUntil([&] { return Value(QStringLiteral("hangguard_watchdogs")) == "0"; }))
        << scraped_.toStdString();
    EXPECT_FALSE(scraped_.contains("hangguard_watchdog_fed"));
    EXPECT_FALSE(scraped_.contains("hangguard_device_info"));
    EXPECT_FALSE(scraped_.contains("hangguard_resets"));
    EXPECT_FALSE(scraped_.contains("hangguard_device_countdown_seconds"));
    ExpectPromtoolClean();

    // Stop: up 0 is what the exporter serves from now on.
    file_->Stop();
    ASSERT_TRUE(ScrapeUntil([&] { return Value(QStringLiteral("hangguard_up")) == "0"; }))
        << scraped_.toStdString();
    EXPECT_EQ(Value(QStringLiteral("node_textfile_scrape_error")), QStringLiteral("0"));
    ExpectPromtoolClean();
    core_.reset();
}

} // namespace
