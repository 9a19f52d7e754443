#include "../platform_icmp/NetnsEnter.h"
#include "support/WaitFor.h"
#include "checks/HealthChecks.h"
#include "checks/ports/HealthProbes.h"
#include "platform/linux/checks/LinuxCommandRunner.h"
#include "platform/linux/checks/LinuxHealthProbes.h"
#include "platform/linux/net/LinuxIcmpEchoClient.h"
#include "platform/linux/time/SystemClock.h"
#include "support/TestMain.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Runs inside a network namespace of its own (platform_icmp/netns.sh): lo answers, 10.78.0.0/24
// is answered "unreachable" by the router beside it.
namespace {

// The ping check through the real echo client: healthy while one host answers, failing after
// fail-after when none does, and healthy again once one answers.
TEST(PingCheckInItsOwnNetwork, HealthyFailingAndRecovering) {
    CheckSpec c;
    c.kind = CheckSpec::Kind::Ping;
    c.name = QStringLiteral("ping");
    c.hosts = QStringList{QStringLiteral("10.78.0.5"), QStringLiteral("127.0.0.1")};
    c.interval = 1s;
    c.failAfter = 2s;
    ChecksConfig config;
    config.checks = {c};
    config.action.what = ActionSpec::Do::Reset;
    LinuxHealthProbes probes;
    LinuxCommandRunner runner;
    LinuxIcmpEchoClientFactory echo;
    SystemClock clock;
    HealthChecks engine(config, probes, runner, echo, clock);
    QSignalSpy actions(&engine, &HealthChecks::ActionDue);
    engine.Start();
    // One of the two answers: healthy, whatever the other does.
    ASSERT_TRUE(WaitFor([&] { return !engine.States()[0].seen.isEmpty(); }));
    EXPECT_TRUE(engine.States()[0].hostsUp[1]);
    EXPECT_FALSE(engine.States()[0].hostsUp[0]);
    EXPECT_FALSE(engine.States()[0].failingSince.isValid());
    EXPECT_EQ(engine.States()[0].seen, QStringLiteral("answered: 127.0.0.1"));

    // Only the unreachable one left: failing after fail-after, the action given.
    ChecksConfig lost = config;
    lost.checks[0].hosts = QStringList{QStringLiteral("10.78.0.5")};
    HealthChecks gone(lost, probes, runner, echo, clock);
    QSignalSpy goneActions(&gone, &HealthChecks::ActionDue);
    gone.Start();
    ASSERT_TRUE(WaitFor([&] { return goneActions.count() == 1; }));
    EXPECT_TRUE(gone.States()[0].failing);
    EXPECT_TRUE(gone.States()[0].seen.startsWith(QStringLiteral("no answer from 10.78.0.5")))
        << gone.States()[0].seen.toStdString();

    // The host comes back (here: the address on lo): healthy again.
    ASSERT_EQ(std::system("ip addr add 10.78.0.5/32 dev lo"), 0);
    ASSERT_TRUE(WaitFor([&] { return !gone.States()[0].failing; }));
    EXPECT_TRUE(gone.States()[0].hostsUp[0]);
    EXPECT_EQ(actions.count(), 0);
}

// One ping check of host, probed once; its text on stdout. The child's part of the test below.
int ProbeOnce(const QString& host) {
    CheckSpec c;
    c.kind = CheckSpec::Kind::Ping;
    c.name = QStringLiteral("ping");
    c.hosts = QStringList{host};
    ChecksConfig config;
    config.checks = {c};
    config.action.what = ActionSpec::Do::Log;
    LinuxHealthProbes probes;
    LinuxCommandRunner runner;
    LinuxIcmpEchoClientFactory echo;
    SystemClock clock;
    HealthChecks engine(config, probes, runner, echo, clock);
    engine.Start();
    if (!WaitFor([&] { return !engine.States()[0].seen.isEmpty(); })) {
        return 2;
    }
    std::printf("%s\n", engine.States()[0].seen.toLocal8Bit().constData());
    return 0;
}

// The capabilities a unit file's CapabilityBoundingSet= lines give, as setpriv names them.
QStringList BoundingSet(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    QStringList caps;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("CapabilityBoundingSet="))) {
            for (const QString& cap : line.mid(22).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                caps << QStringLiteral("+") + cap.mid(4).toLower();
            }
        }
    }
    return caps;
}

// Stock Debian 12: net.ipv4.ping_group_range "1 0" (here in the test's own namespace), so the
// only socket is a raw one. Under the unit's capabilities alone the check fails and says why;
// with the shipped drop-in's CAP_NET_RAW added it is answered.
TEST(PingCheckInItsOwnNetwork, UnderTheUnitsCapabilitiesOnStockDebian) {
    const QString source = qEnvironmentVariable("HG_SOURCE_DIR");
    ASSERT_FALSE(source.isEmpty());
    ASSERT_EQ(std::system("sysctl -q -w net.ipv4.ping_group_range='1 0'"), 0);
    struct Restore {
        ~Restore() { (void)std::system("sysctl -q -w net.ipv4.ping_group_range='0 2147483647'"); }
    } restore;
    const QStringList unit = BoundingSet(source + QStringLiteral("/packaging/hangguardd.service"));
    const QStringList dropIn =
        BoundingSet(source + QStringLiteral("/packaging/systemd/checks-net.conf"));
    ASSERT_FALSE(unit.isEmpty());
    ASSERT_EQ(dropIn, QStringList{QStringLiteral("+net_raw")});
    struct Case {
        QStringList caps;
        QString seen;
    };
    const Case cases[] = {
        {unit, QStringLiteral("^no answer from 127\\.0\\.0\\.1 \\(ICMP socket can't be opened: "
                              "Permission denied .*ping_group_range.*, raw: Operation not "
                              "permitted\\)$")},
        {unit + dropIn, QStringLiteral("^answered: 127\\.0\\.0\\.1$")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps.join(u',').toStdString());
        QProcess child;
        child.start(QStringLiteral("setpriv"),
                    {QStringLiteral("--bounding-set=-all,") + c.caps.join(u','),
                     QCoreApplication::applicationFilePath(), QStringLiteral("--probe-once"),
                     QStringLiteral("127.0.0.1")});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        const QString seen = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
        EXPECT_TRUE(QRegularExpression(c.seen).match(seen).hasMatch()) << seen.toStdString();
    }
}

} // namespace

std::optional<int> BeforeTests(int& argc, char** argv) {
    EnterOwnNetworkNamespace(argc, argv, HG_NETNS_SCRIPT);
    if (argc == 3 && std::string(argv[1]) == "--probe-once") {
        QCoreApplication app(argc, argv);
        return ProbeOnce(QString::fromLocal8Bit(argv[2]));
    }
    return std::nullopt;
}
