#include "core/checks/ChecksConfig.h"
#include "core/checks/Duration.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(Duration, TheFilesUnitsAndWhatIsRefused) {
    struct Case {
        const char* text;
        std::optional<std::chrono::seconds> want;
    };
    const Case cases[] = {
        {"30s", 30s},    {"5m", 300s}, {"1h", 3600s}, {"2d", 172800s}, {"45", 45s},
        {" 10M ", 600s}, {"0s", {}},   {"-5m", {}},   {"5x", {}},      {"m", {}},
        {"", {}},        {"1.5m", {}}, {"5 m", {}},   {"8d", {}},      {"99999999999999h", {}}};
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDuration(QString::fromLatin1(c.text)), c.want) << c.text;
    }
    EXPECT_EQ(ParseByteSize(u"200M"), 200LL << 20);
    EXPECT_EQ(ParseByteSize(u"1G"), 1LL << 30);
    EXPECT_EQ(ParseByteSize(u"512k"), 512LL << 10);
    EXPECT_EQ(ParseByteSize(u"4096"), 4096);
    EXPECT_FALSE(ParseByteSize(u"200MB").has_value());
    EXPECT_FALSE(ParseByteSize(u"0M").has_value());
    EXPECT_EQ(DurationText(90s), QStringLiteral("1m30s"));
    EXPECT_EQ(DurationText(3600s), QStringLiteral("1h"));
}

TEST(ChecksConfig, AMiningRigsFile) {
    QString error;
    const auto config = ParseChecksConfig("# the rig\n"
                                          "[command]\n"
                                          "run = /usr/local/bin/hashrate-ok --min \"100 MH/s\"\n"
                                          "user = miner\n"
                                          "interval = 1m\n"
                                          "timeout = 20s\n"
                                          "fail-after = 10m\n"
                                          "\n"
                                          "[FILE]\n"
                                          "Path = /var/log/miner.log\n"
                                          "max-age = 5m\n"
                                          "; load and memory\n"
                                          "[load]\nmax-load-5 = 12.5\n"
                                          "[memory]\nmin-available = 200M\n"
                                          "[action]\n"
                                          "repair = /bin/systemctl restart miner\n"
                                          "do = reboot-then-reset\n"
                                          "escalate-after = 3m\n",
                                          &error);
    ASSERT_TRUE(config) << error.toStdString();
    ASSERT_EQ(config->checks.size(), 4u);
    const CheckSpec& cmd = config->checks[0];
    EXPECT_EQ(cmd.kind, CheckSpec::Kind::Command);
    EXPECT_EQ(cmd.argv, (QStringList{"/usr/local/bin/hashrate-ok", "--min", "100 MH/s"}));
    EXPECT_EQ(cmd.user, QStringLiteral("miner"));
    EXPECT_EQ(cmd.interval, 60s);
    EXPECT_EQ(cmd.timeout, 20s);
    EXPECT_EQ(cmd.failAfter, 600s);
    EXPECT_EQ(config->checks[1].path, QStringLiteral("/var/log/miner.log"));
    EXPECT_EQ(config->checks[1].maxAge, 300s);
    EXPECT_DOUBLE_EQ(config->checks[2].maxLoad5, 12.5);
    EXPECT_EQ(config->checks[3].minAvailable, 200LL << 20);
    EXPECT_EQ(config->action.what, ActionSpec::Do::RebootThenReset);
    EXPECT_EQ(config->action.repair, (QStringList{"/bin/systemctl", "restart", "miner"}));
    EXPECT_EQ(config->action.escalateAfter, 180s);
    const QString described = DescribeChecks(*config);
    EXPECT_TRUE(described.contains(QStringLiteral("as miner"))) << described.toStdString();
    EXPECT_TRUE(described.contains(QStringLiteral("reboot-then-reset"))) << described.toStdString();
}

TEST(ChecksConfig, DefaultsOfACommandCheck) {
    QString error;
    const auto config = ParseChecksConfig("[command]\nrun=/bin/true\n[action]\ndo=reset\n", &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->checks[0].user, QStringLiteral("nobody"));
    EXPECT_EQ(config->checks[0].interval, 30s);
    EXPECT_EQ(config->checks[0].timeout, 10s);
    EXPECT_EQ(config->checks[0].failAfter, 300s);
    EXPECT_EQ(config->action.what, ActionSpec::Do::Reset);
}

TEST(ChecksConfig, AnEmptyFileIsNoChecks) {
    QString error;
    const auto config = ParseChecksConfig("# nothing yet\n\n", &error);
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->checks.empty());
}

// Root runs what the file names: nothing in it is guessed.
TEST(ChecksConfig, WhatIsRefusedAndWhere) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[command]\nrun=/bin/true\n", "need [action] do"},
        {"[command]\nrun=/bin/true\n[action]\nrepair=/bin/true\n", "need [action] do"},
        {"[command]\nrun=true\n[action]\ndo=reset\n", "line 2: run \"true\" is not an absolute"},
        {"[command]\nuser=nobody\n[action]\ndo=reset\n", "[command] needs run"},
        {"[file]\nmax-age=5m\n[action]\ndo=reset\n", "[file] needs path"},
        {"[file]\npath=log\n[action]\ndo=reset\n", "line 2: path takes an absolute path"},
        {"[load]\nmax-load-5=-1\n[action]\ndo=reset\n", "line 2: max-load-5"},
        {"[memory]\nmin-available=lots\n[action]\ndo=reset\n", "line 2: min-available"},
        {"[command]\nrun=/bin/true\ninterval=soon\n[action]\ndo=reset\n", "line 3: interval"},
        {"[command]\nrun=/bin/true\nrun=/bin/false\n", "line 3: run is given twice"},
        {"[load]\nmax-load-5=4\n[load]\n", "line 3: [load] is given twice"},
        {"[disk]\n", "line 1: unknown section [disk]"},
        {"[command]\nrun=/bin/true\nrepeat=3\n", "line 3: unknown key repeat in [command]"},
        {"[action]\ndo=explode\n", "line 2: do takes reboot"},
        {"[action]\ndo=reset\n", "[action] without any check"},
        {"run=/bin/true\n", "line 1: \"run\" comes before any section"},
        {"[command\n", "line 1: a section line"},
        {"[command]\nrun\n", "line 2: \"run\" is not \"key = value\""},
        {"[command]\nrun=\n", "line 2: run has no value"},
        {"[ping]\nhost=pool\n", "need [action] do"},
        {"[ping]\ninterval=3s\n[action]\ndo=reset\n", "[ping] needs host"},
        {"[ping]\nhost=a b\n[action]\ndo=reset\n", "line 2: host takes one name"},
        {"[load]\n[action]\ndo=reset\n", "[load] needs max-load-1, max-load-5 or max-load-15"},
        {"[load]\nmax-load-15=0\n[action]\ndo=reset\n", "line 2: max-load-15 takes a number"},
        {"[temperature]\nmax=90C\n[action]\ndo=reset\n", "[temperature] needs sensor and max"},
        {"[temperature]\nsensor=amdgpu\n[action]\ndo=reset\n", "line 2: sensor takes an hwmon"},
        {"[temperature]\nsensor=amdgpu temp1\nmax=hot\n[action]\ndo=reset\n",
         "line 3: max takes degrees Celsius"},
        {"[pidfile]\npath=miner.pid\n[action]\ndo=reset\n", "line 2: path takes an absolute"},
        {"[pidfile]\n[action]\ndo=reset\n", "[pidfile] needs path"},
        {"[memory]\nmin-available=1M\nrepair-max=11\n[action]\ndo=reset\n",
         "line 3: repair-max takes a number from 0 to 10"},
        {"[memory]\nmin-available=1M\nrepair-timeout=1m\n[action]\ndo=reset\n",
         "[memory] has repair-timeout or repair-max but no repair"},
        {"[memory]\nmin-available=1M\nrepair=true\n[action]\ndo=reset\n",
         "line 3: repair \"true\" is not an absolute"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(ParseChecksConfig(c.text, &error).has_value()) << c.text;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error)))
            << c.text << " -> " << error.toStdString();
    }
}

// checks.conf(5) tells every section and key the file takes.
TEST(ChecksConfig, ThePageDescribesEveryKey) {
    QFile f(qEnvironmentVariable("HG_SOURCE_DIR") + QStringLiteral("/packaging/checks.conf.5"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(f.readAll()).replace(QStringLiteral("\\-"), "-");
    for (const char* word : {"[command]",
                             "[file]",
                             "[load]",
                             "[memory]",
                             "[action]",
                             "interval = ",
                             "fail-after = ",
                             "run = ",
                             "user = ",
                             "timeout = ",
                             "path = ",
                             "max-age = ",
                             "max-load-5 = ",
                             "min-available = ",
                             "do = ",
                             "repair = ",
                             "escalate-after = ",
                             "reboot-then-reset",
                             "[ping]",
                             "host = ",
                             "[temperature]",
                             "sensor = ",
                             "max = ",
                             "[pidfile]",
                             "max-load-1 = ",
                             "max-load-15 = ",
                             "repair-timeout = ",
                             "repair-max = ",
                             "log"}) {
        EXPECT_TRUE(page.contains(QLatin1String(word))) << word;
    }
    // Each is taken by the parser, too.
    QString error;
    EXPECT_TRUE(ParseChecksConfig("[command]\nrun=/bin/true\nuser=nobody\ninterval=1m\n"
                                  "timeout=5s\nfail-after=2m\n[file]\npath=/x\nmax-age=1m\n"
                                  "[load]\nmax-load-5=3\n[memory]\nmin-available=1G\n"
                                  "[action]\nrepair=/bin/true\ndo=reboot-then-reset\n"
                                  "escalate-after=1m\n",
                                  &error))
        << error.toStdString();
}

// The new kinds and limits as the file writes them.
TEST(ChecksConfig, TemperaturePidfileLoadsAndRepairs) {
    QString error;
    const auto config = ParseChecksConfig("[temperature gpu]\nsensor = amdgpu  temp1\nmax = 90C\n"
                                          "repair = /usr/local/bin/fans-up\nrepair-timeout = 20s\n"
                                          "repair-max = 3\n"
                                          "[temperature cpu]\nsensor = /sys/class/hwmon/hwmon0/"
                                          "temp1_input\nmax = 85.5\n"
                                          "[pidfile]\npath = /run/miner.pid\n"
                                          "[load]\nmax-load-1 = 40\nmax-load-15 = 16\n"
                                          "[action]\nrepair = /bin/true\nrepair-max = 2\n"
                                          "repair-timeout = 2m\ndo = log\n",
                                          &error);
    ASSERT_TRUE(config) << error.toStdString();
    ASSERT_EQ(config->checks.size(), 4u);
    const CheckSpec& gpu = config->checks[0];
    EXPECT_EQ(gpu.kind, CheckSpec::Kind::Temperature);
    EXPECT_EQ(gpu.sensor, QStringLiteral("amdgpu temp1"));
    EXPECT_DOUBLE_EQ(gpu.maxCelsius, 90);
    EXPECT_EQ(gpu.repair, QStringList{QStringLiteral("/usr/local/bin/fans-up")});
    EXPECT_EQ(gpu.repairTimeout, 20s);
    EXPECT_EQ(gpu.repairMax, 3);
    EXPECT_EQ(config->checks[1].sensor, QStringLiteral("/sys/class/hwmon/hwmon0/temp1_input"));
    EXPECT_DOUBLE_EQ(config->checks[1].maxCelsius, 85.5);
    EXPECT_FALSE(config->checks[1].repairMax.has_value());
    EXPECT_EQ(config->checks[2].kind, CheckSpec::Kind::Pidfile);
    EXPECT_EQ(config->checks[2].path, QStringLiteral("/run/miner.pid"));
    EXPECT_DOUBLE_EQ(config->checks[3].maxLoad1, 40);
    EXPECT_DOUBLE_EQ(config->checks[3].maxLoad5, 0);
    EXPECT_DOUBLE_EQ(config->checks[3].maxLoad15, 16);
    EXPECT_EQ(config->action.repairMax, 2);
    EXPECT_EQ(config->action.repairTimeout, 120s);
    EXPECT_EQ(config->action.what, ActionSpec::Do::Log);
    const QString described = DescribeChecks(*config);
    for (const char* part :
         {"healthy while amdgpu temp1 is at most 90°C",
          "its repair: runs /usr/local/bin/fans-up "
          "as root (time-out 20s) when a check starts failing, up to 3 times before the action",
          "healthy while the process named in /run/miner.pid runs",
          "healthy while the 1-minute load is at most 40 and the 15-minute load is at most 16",
          "action: log (a dry run"}) {
        EXPECT_TRUE(described.contains(QString::fromUtf8(part))) << part << "\n"
                                                                 << described.toStdString();
    }
}

// A second check of a kind has a name of its own, which the log and check-config use.
TEST(ChecksConfig, NamedSectionsForMoreChecksOfAKind) {
    QString error;
    const auto config = ParseChecksConfig("[command hashrate]\nrun=/usr/local/bin/hashrate-ok 100\n"
                                          "[command  pool]\nrun=/bin/ping -c 3 pool\n"
                                          "[file miner]\npath=/var/log/miner.log\n"
                                          "[action]\ndo=reboot\n",
                                          &error);
    ASSERT_TRUE(config) << error.toStdString();
    ASSERT_EQ(config->checks.size(), 3u);
    EXPECT_EQ(config->checks[0].name, QStringLiteral("command hashrate"));
    EXPECT_EQ(config->checks[1].name, QStringLiteral("command pool"));
    EXPECT_EQ(config->checks[1].kind, CheckSpec::Kind::Command);
    EXPECT_EQ(config->checks[2].kind, CheckSpec::Kind::File);
    EXPECT_FALSE(ParseChecksConfig("[command a]\nrun=/bin/true\n[command a]\n", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("given twice"))) << error.toStdString();
    EXPECT_FALSE(ParseChecksConfig("[disk a]\n", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("unknown section"))) << error.toStdString();
}

// [ping]: host repeats, healthy while one answers; the ping monitor's 3 s and 10 minutes.
TEST(ChecksConfig, APingCheckOfTwoHosts) {
    QString error;
    const auto config = ParseChecksConfig(
        "[ping]\nhost = eu1.pool.example\nhost = 10.0.0.1\n[action]\ndo = reboot\n", &error);
    ASSERT_TRUE(config) << error.toStdString();
    ASSERT_EQ(config->checks.size(), 1u);
    EXPECT_EQ(config->checks[0].kind, CheckSpec::Kind::Ping);
    EXPECT_EQ(config->checks[0].hosts, (QStringList{"eu1.pool.example", "10.0.0.1"}));
    EXPECT_EQ(config->checks[0].interval, 3s);
    EXPECT_EQ(config->checks[0].failAfter, 600s);
}

// The README's mining rig is a file the service takes: the fixture is the README's text byte
// for byte, and it parses to the checks the README describes.
TEST(ChecksConfig, TheReadmesMiningRigIsAccepted) {
    const QString source = qEnvironmentVariable("HG_SOURCE_DIR");
    QFile readme(source + QStringLiteral("/README.md"));
    QFile fixture(source + QStringLiteral("/tests/fixtures/checks/mining-rig.conf"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray text = fixture.readAll();
    const QByteArray doc = readme.readAll();
    const QByteArray head = "sudo tee /etc/hangguard/checks.conf >/dev/null <<'INI'\n";
    const qsizetype start = doc.indexOf(head);
    ASSERT_GE(start, 0);
    const qsizetype end = doc.indexOf("\nINI\n", start);
    ASSERT_GT(end, start);
    EXPECT_EQ(doc.mid(start + head.size(), end - start - head.size() + 1), text);
    QString error;
    const auto config = ParseChecksConfig(text, &error);
    ASSERT_TRUE(config.has_value()) << error.toStdString();
    ASSERT_EQ(config->checks.size(), 4u);
    EXPECT_EQ(config->checks[1].name, QStringLiteral("command hashrate"));
    EXPECT_EQ(config->checks[1].argv,
              QStringList({QStringLiteral("/usr/local/bin/hashrate-ok"), QStringLiteral("100")}));
    EXPECT_EQ(config->action.what, ActionSpec::Do::RebootThenReset);
}
