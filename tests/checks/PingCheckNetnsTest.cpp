#include "../platform_icmp/NetnsEnter.h"
#include "core/checks/HealthChecks.h"
#include "core/checks/HealthProbes.h"
#include "platform/linux/LinuxCommandRunner.h"
#include "platform/linux/LinuxHealthProbes.h"
#include "platform/linux/LinuxIcmpEchoClient.h"
#include "platform/linux/SystemClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Runs inside a network namespace of its own (platform_icmp/netns.sh): lo answers, 10.78.0.0/24
// is answered "unreachable" by the router beside it.
namespace {

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds cap = 60s) {
    QDeadlineTimer deadline(cap);
    while (!pred()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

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
    ASSERT_TRUE(WaitUntil([&] { return !engine.States()[0].seen.isEmpty(); }));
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
    ASSERT_TRUE(WaitUntil([&] { return goneActions.count() == 1; }));
    EXPECT_TRUE(gone.States()[0].failing);
    EXPECT_TRUE(gone.States()[0].seen.startsWith(QStringLiteral("no answer from 10.78.0.5")))
        << gone.States()[0].seen.toStdString();

    // The host comes back (here: the address on lo): healthy again.
    ASSERT_EQ(std::system("ip addr add 10.78.0.5/32 dev lo"), 0);
    ASSERT_TRUE(WaitUntil([&] { return !gone.States()[0].failing; }));
    EXPECT_TRUE(gone.States()[0].hostsUp[0]);
    EXPECT_EQ(actions.count(), 0);
}

} // namespace

int main(int argc, char** argv) {
    EnterOwnNetworkNamespace(argc, argv, HG_NETNS_SCRIPT);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
