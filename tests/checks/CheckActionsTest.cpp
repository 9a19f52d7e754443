/*
 * Drives CheckActions with fakes for the reboot, the heartbeat and the reset mark, and checks what
 * each configured action does to them. Take() is the single entry: it logs, asks for a reboot,
 * stops the heartbeat, or does the reboot first and the stop later. Stopping the heartbeat is what
 * counts as a reset, so stops, Resets() and the mark's sets go together. The second test lets real
 * time pass to see the delayed stop.
 */
#include "checks/CheckActions.h"
#include "checks/ports/Heartbeat.h"
#include "checks/ports/ResetMark.h"
#include "fakes/FakePorts.h"
#include "support/WaitFor.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Withholding and stopping are recorded apart, since a reboot withholds notices while the feeding
// goes on. Stops are counted so that a repeated one would show.
class FakeHeartbeat final : public Heartbeat {
public:
    bool withheld = false;
    int stops = 0;
    void WithholdNotices() override { withheld = true; }
    void Stop() override { ++stops; }
};

class FakeMark final : public ResetMark {
public:
    int sets = 0;
    bool ThisBoot() override { return sets > 0; }
    Outcome Set() override {
        ++sets;
        // A default Outcome is success, so the mark never stands in the way of a reset here.
        return {};
    }
};

} // namespace

// What each action does to the heartbeat, the reboot and the reset mark, with logind taking or
// refusing the reboot.
TEST(CheckActions, EachActionThroughTheHeartbeatPort) {
    struct Case {
        ActionSpec::Do what;
        bool rebootAccepted;
        bool withheld;
        int reboots;
        int stops;
        bool escalating;
    };
    // An accepted reboot-then-reset leaves the stop pending, hence 0 stops and escalating. A
    // refused one has nothing to wait for, hence 1 stop and no escalation.
    const Case cases[] = {
        {ActionSpec::Do::Log, true, false, 0, 0, false},
        {ActionSpec::Do::Reboot, true, true, 1, 0, false},
        // Refused: the watchdog goes on being fed.
        {ActionSpec::Do::Reboot, false, true, 1, 0, false},
        {ActionSpec::Do::Reset, true, true, 0, 1, false},
        {ActionSpec::Do::RebootThenReset, true, true, 1, 0, true},
        // Refused: as a reboot that hangs, the heartbeat stops now.
        {ActionSpec::Do::RebootThenReset, false, true, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ActionName(c.what).toStdString() + (c.rebootAccepted ? "" : ", refused"));
        ActionSpec action;
        action.what = c.what;
        FakeRebooter rebooter;
        rebooter.accept = c.rebootAccepted;
        FakeHeartbeat heartbeat;
        FakeMark mark;
        // The mark is an optional last argument; the escalation test leaves it out.
        CheckActions actions(action, rebooter, heartbeat, &mark);
        QSignalSpy taken(&actions, &CheckActions::Taken);

        actions.Take(QStringLiteral("command"), QStringLiteral("exit status 1"),
                     QDateTime::currentDateTime());

        EXPECT_EQ(heartbeat.withheld, c.withheld);
        EXPECT_EQ(heartbeat.stops, c.stops);
        EXPECT_EQ(rebooter.calls, c.reboots);
        EXPECT_EQ(actions.Reboots(), uint64_t(c.reboots));
        EXPECT_EQ(actions.Resets(), uint64_t(c.stops));
        EXPECT_EQ(actions.Logged(), c.what == ActionSpec::Do::Log ? 1u : 0u);
        EXPECT_EQ(actions.Escalating(), c.escalating);
        EXPECT_EQ(mark.sets, c.stops) << "each reset is kept for a restart";
        // At least one, as the signal may come more than once for a single Take().
        EXPECT_GE(taken.count(), 1);
    }
}

// do = reboot-then-reset: a reboot that never comes stops the heartbeat escalate-after later.
TEST(CheckActions, AnEscalationStopsTheHeartbeatOnceItsTimeHasPassed) {
    ActionSpec action;
    action.what = ActionSpec::Do::RebootThenReset;
    // Kept at one second because the test waits for it in real time.
    action.escalateAfter = 1s;
    FakeRebooter rebooter;
    FakeHeartbeat heartbeat;
    CheckActions actions(action, rebooter, heartbeat);
    actions.Take(QStringLiteral("ping"), QStringLiteral("no answer"), QDateTime::currentDateTime());
    // The reboot was accepted, so the stop must not come at once; a refusal would already make
    // this 1.
    EXPECT_EQ(heartbeat.stops, 0);
    ASSERT_TRUE(WaitFor([&] { return heartbeat.stops == 1; }));
    EXPECT_TRUE(heartbeat.withheld);
    EXPECT_FALSE(actions.Escalating());
    EXPECT_EQ(actions.Resets(), 1u);
}
