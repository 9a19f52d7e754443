/*
 * Checks the parser of the simulator's scenario lines: which fields of a Step each form fills,
 * which lines a whole scenario skips, and which malformed lines are refused. Single lines go
 * through Sim::ParseLine, which gets the line number from its caller; whole texts go through
 * Sim::ParseScenario, which counts the lines itself. A mistake is reported as a ScenarioError that
 * names the line.
 */
#include "Scenario.h"

#include <gtest/gtest.h>

namespace {

using K = Sim::Step::Kind;

// EXPECT_TRUE doesn't stop the test, so a line that gives no step returns s as it stands and the
// caller's checks go on. A ScenarioError is not caught here and fails the calling test.
Sim::Step Parse(const std::string& line) {
    Sim::Step s;
    EXPECT_TRUE(Sim::ParseLine(line, 1, s)) << line;
    return s;
}

TEST(ScenarioParse, Expectations) {
    const Sim::Step a = Parse("expect Heartbeat where 3=20 4=20 clock within 700");
    EXPECT_EQ(a.kind, K::Expect);
    EXPECT_EQ(a.command, Sim::Command::Heartbeat);
    // Each index=value pair becomes one condition, so "3=20 4=20" gives two. The assert guards the
    // indexing below.
    ASSERT_EQ(a.where.size(), 2u);
    EXPECT_EQ(a.where[0].index, 3u);
    EXPECT_EQ(a.where[1].value, 20);
    EXPECT_TRUE(a.clock);
    EXPECT_EQ(a.ms, 700);

    const Sim::Step b = Parse("expect-next RequestStatistics within 100");
    EXPECT_EQ(b.kind, K::ExpectNext);
    EXPECT_TRUE(b.where.empty());
    EXPECT_FALSE(b.clock);

    const Sim::Step none = Parse("expect-none for 2000");
    EXPECT_EQ(none.kind, K::ExpectNone);
    // Without a command name the step covers all commands, and command has no meaning.
    EXPECT_TRUE(none.anyCommand);
    const Sim::Step noSound = Parse("expect-none SoundOn for 10");
    EXPECT_FALSE(noSound.anyCommand);
    EXPECT_EQ(noSound.command, Sim::Command::SoundOn);
    const Sim::Step only = Parse("expect-only Heartbeat for 1500");
    EXPECT_EQ(only.kind, K::ExpectOnly);
    EXPECT_EQ(only.command, Sim::Command::Heartbeat);
    EXPECT_EQ(only.ms, 1500);

    const Sim::Step most = Parse("expect-at-most Heartbeat 3 for 1000");
    EXPECT_EQ(most.kind, K::ExpectAtMost);
    EXPECT_EQ(most.command, Sim::Command::Heartbeat);
    EXPECT_EQ(most.count, 3);
    EXPECT_EQ(most.ms, 1000);
    // The names become Linux signal numbers, 19 for SIGSTOP and 18 for SIGCONT.
    EXPECT_EQ(Parse("signal STOP").value, 19);
    EXPECT_EQ(Parse("signal CONT").value, 18);

    const Sim::Step iv = Parse("expect-intervals Heartbeat 400 700 count 4");
    EXPECT_EQ(iv.min, 400);
    EXPECT_EQ(iv.max, 700);
    EXPECT_EQ(iv.count, 4);

    const Sim::Step ini = Parse("expect-ini HG.ini HG_COMMUNICATION CheckboxVal 0 within 500");
    EXPECT_EQ(ini.name, "HG.ini");
    EXPECT_EQ(ini.section, "HG_COMMUNICATION");
    EXPECT_EQ(ini.key, "CheckboxVal");
    // The expected ini value stays text, unlike the exit code below, which is parsed as a number.
    EXPECT_EQ(ini.str, "0");

    const Sim::Step exit = Parse("expect-exit 0 within 5000");
    EXPECT_EQ(exit.kind, K::ExpectExit);
    EXPECT_EQ(exit.value, 0);
}

TEST(ScenarioParse, Actions) {
    EXPECT_EQ(Parse("send KeepOnReleased").reply, Sim::Reply::KeepOnReleased);
    const Sim::Step rec = Parse("send StatisticsRecord 24 3 15 10 42");
    EXPECT_TRUE(rec.hasRecord);
    EXPECT_EQ(rec.record.minute, 42);
    // Raw bytes are two hexadecimal digits each, in either letter case.
    EXPECT_EQ(Parse("send raw 00 5a FF").raw, (Sim::Bytes{0x00, 0x5A, 0xFF}));
    EXPECT_EQ(Parse("set countdown 9").value, 9);
    EXPECT_EQ(Parse("record 25 1 7 23 59").record.year, 25);
    // The blanks after "run" are dropped; the rest stays one string with its inner spaces.
    EXPECT_EQ(Parse("run  xdotool key Return").str, "xdotool key Return");
    EXPECT_EQ(Parse("unplug").kind, K::Unplug);
    EXPECT_EQ(Parse("plug").kind, K::Plug);
    // The two numbers of a click reuse min and max. 140 before 13 is fine here, though
    // expect-intervals refuses a min above its max.
    const Sim::Step click = Parse("click 140 13");
    EXPECT_EQ(click.min, 140);
    EXPECT_EQ(click.max, 13);
    EXPECT_EQ(Parse("wait 2000\r").ms, 2000); // a file with CR LF line ends
}

TEST(ScenarioParse, BlankAndCommentLinesAreSkipped) {
    const auto steps = Sim::ParseScenario("# first\n\n   \nwait 1\n#! args --sound 1\nplug\n");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].line, 4);
    EXPECT_EQ(steps[1].line, 6);
}

TEST(ScenarioParse, MistakesNameTheLine) {
    // Covers missing, extra, misspelled and out-of-range parts. For example, 3=256 doesn't fit a
    // byte, 1FF has three digits, and 700 400 has its limits in the wrong order.
    const char* bad[] = {
        "wait",
        "wait soon",
        "wait -5",
        "expect Heartbeat",
        "expect Heartbeat within",
        "expect Heartbat within 100",
        "expect Heartbeat where within 100",
        "expect Heartbeat where 3=256 within 100",
        "expect Heartbeat where 99=1 within 100",
        "expect Heartbeat clock 100",
        "expect-none Heartbeat 100",
        "expect-only for 100",
        "expect-only Heartbeat 100",
        "expect-intervals Heartbeat 700 400 count 3",
        "expect-state volume 1",
        "expect-exit 0 5000",
        "send Hello",
        "send raw 1FF",
        "send KeepOnReleased now",
        "send StatisticsRecord 1 2 3",
        "set volume 3",
        "set sound 2",
        "record 1 2 3 4",
        "unplug now",
        "click 10",
        "fly away",
    };
    for (const char* line : bad) {
        Sim::Step s;
        try {
            Sim::ParseLine(line, 7, s);
            // Reached only when ParseLine didn't throw. The loop goes on, so one run lists every
            // line wrongly accepted.
            ADD_FAILURE() << "accepted: " << line;
        } catch (const Sim::ScenarioError& e) {
            // The 7 passed in above has to come back in the message.
            EXPECT_NE(std::string(e.what()).find("line 7"), std::string::npos) << e.what();
        }
    }
}

} // namespace
