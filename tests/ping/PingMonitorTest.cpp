/*
 * Checks a ping monitor through the widgets and the timer it is wired to, with a scripted echo
 * client instead of a network and a settable clock instead of the wall time. A test scripts the
 * echo steps first, selects a host, ticks, and spins the event loop until CheckFinished, since the
 * log line is written after the tick has returned. A held step stops a check midway, so a test can
 * look at the state or change it before Release. The tables cover the log lines and the adding of
 * hosts, and the averaging routine is also called directly, without widgets.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/ports/Clock.h"
#include "fakes/FakeEchoClient.h"
#include "window/PingMonitor.h"

namespace {

using Kind = IcmpEchoClient::ReplyKind;
using F = FakeEchoClientFactory;

// The time is a public field that a test may move while a check is running. Its hour, minute, day
// and month are single digits, so the expected "9:5" and "3/7/24" show that nothing is padded with
// zeros and that the day comes before the month.
class FixedClock final : public Clock {
public:
    QDateTime Now() const override { return now; }
    QDateTime now{QDate(2024, 7, 3), QTime(9, 5)};
};

// The order matters to tests that select by index: the off entry takes 0, so "a.example" is 2,
// "b.example" is 3 and "main.example" is 6. Hosts added later start at 7.
const QStringList kPresets = {QStringLiteral("second.example"), QStringLiteral("a.example"),
                              QStringLiteral("b.example"),      QStringLiteral("c.example"),
                              QStringLiteral("d.example"),      QStringLiteral("main.example")};

QStringList Entries(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i) {
        out << box.itemText(i);
    }
    return out;
}

// Goes from the top row down, so the newest log line comes first in the result.
QStringList Lines(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) {
        out << list.item(i)->text();
    }
    return out;
}

class PingMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A default-constructed QLocale is a copy of the current default, so it has to be taken
        // before the next line replaces that default.
        savedLocale_ = QLocale();
        // The expected lines have a decimal comma, as in "15,5", so the locale is pinned instead
        // of being left to the machine that runs the tests.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        monitor = std::make_unique<PingMonitor>(&combo, &log, &edit, &timer, clock, echo, kPresets);
    }
    void TearDown() override {
        // The monitor was given the addresses of the widgets and the timer, so it goes first,
        // while they and the locale it ran under are still in place.
        monitor.reset();
        QLocale::setDefault(savedLocale_);
    }

    // Puts a host that isn't in the list, such as "H", straight into the combo box. That bypasses
    // the monitor's own add handler, so the check tests don't depend on it.
    void Select(const QString& host) {
        if (combo.findText(host) < 0) {
            combo.addItem(host);
        }
        combo.setCurrentIndex(combo.findText(host));
    }

    // One tick, then back on the event loop until the check's line is written.
    void TickAndWait() {
        // The spy has to exist before the tick, or a quick check could finish unseen. The ASSERTs
        // below leave this helper and not the calling test, which goes on with its own
        // expectations after a failure.
        QSignalSpy finished(monitor.get(), &PingMonitor::CheckFinished);
        monitor->TimerPingTimer();
        ASSERT_TRUE(monitor->CheckRunning());
        ASSERT_TRUE(finished.wait(5000));
        EXPECT_FALSE(monitor->CheckRunning());
    }

    // Everything the monitor is handed is declared before it and so destroyed after it.
    QComboBox combo;
    QListWidget log;
    QLineEdit edit;
    BeatTimer timer;
    FixedClock clock;
    F echo;
    std::unique_ptr<PingMonitor> monitor;

private:
    QLocale savedLocale_;
};

TEST_F(PingMonitorTest, StartsWithOffAndThePresetsNothingSelectedAndTheTimerRunning) {
    QStringList expected = {QStringLiteral("Выключен")};
    expected << kPresets;
    EXPECT_EQ(Entries(combo), expected);
    // QComboBox selects the first entry added to an empty list by itself, so -1 means that the
    // selection was cleared after filling.
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_FALSE(combo.isEditable());
    EXPECT_EQ(timer.interval(), 3000);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(log.count(), 0);
}

TEST_F(PingMonitorTest, TimerTickRunsTheCheck) {
    echo.Script({F::Reply(1), F::Reply(2)});
    Select(QStringLiteral("a.example"));
    QSignalSpy finished(monitor.get(), &PingMonitor::CheckFinished);
    // Stops the timer as soon as the first check ends. With a 1 ms interval another tick would
    // otherwise start a second check, for which nothing is scripted.
    QObject::connect(monitor.get(), &PingMonitor::CheckFinished, &timer, [this] { timer.stop(); });
    timer.setInterval(1);
    timer.start(); // the monitor's own connection to the timer starts the check
    ASSERT_TRUE(finished.wait(5000));
    // Echoes of 1 and 2 average to 1.5, which the Russian locale prints as "1,5".
    EXPECT_EQ(Lines(log), QStringList{QStringLiteral("a.example 1,5 mc [ 9:5 ] 3/7/24")});
}

TEST_F(PingMonitorTest, TicksLogNothingWhileOffOrNothingSelected) {
    monitor->TimerPingTimer(); // nothing selected
    combo.setCurrentIndex(0);  // "Выключен"
    monitor->TimerPingTimer();
    // Gives a check started by mistake time to reach the echo client before the counts are read.
    QTest::qWait(50);
    EXPECT_EQ(echo.Created(), 0);
    EXPECT_TRUE(echo.Calls().empty());
    EXPECT_EQ(log.count(), 0);
    EXPECT_FALSE(monitor->CheckRunning());
}

// One scripted check and the single log line it must leave. The name becomes part of the test's
// name, where googletest accepts letters, digits and underscores.
struct CheckCase {
    const char* name;
    std::vector<F::Step> steps;
    size_t echoesSent;
    const char* line;
};

class CheckLines : public PingMonitorTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckLines, FollowTheOutcomeOfBothEchoes) {
    const CheckCase& c = GetParam();
    echo.Script(c.steps);
    Select(QStringLiteral("H"));
    TickAndWait();

    EXPECT_EQ(Lines(log), QStringList{QString::fromUtf8(c.line)});
    const auto calls = echo.Calls();
    // An ASSERT, because with no calls at all the loop below would pass without checking anything.
    ASSERT_EQ(calls.size(), c.echoesSent);
    for (const auto& call : calls) {
        EXPECT_EQ(call.host, QStringLiteral("H"));
        EXPECT_EQ(call.receiveTimeout, 999);
        EXPECT_EQ(call.client, 0);
    }
    // One client per check, gone when the check ends, on every path.
    EXPECT_EQ(echo.Created(), 1);
    // Read right after CheckFinished, so the client has to be gone by the time that signal
    // arrives.
    EXPECT_EQ(echo.Destroyed(), 1);
}

// Replies of 15 and 16 give (15 + 16) / 2 = 15.5, while 15 and 15 print as "15" with no decimals.
// Two round trips of 4294967295 add up to 8589934590, which doesn't fit in 32 bits, so the sum has
// to be kept in a wider type. F::Error() on the first echo ends the check after one call, but a
// timeout, or an outcome of kind Error that is merely returned, still lets the second echo go out.
// One failed echo of the two is enough for the failure line.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckLines,
    ::testing::Values(
        CheckCase{"answers_15_16", {F::Reply(15), F::Reply(16)}, 2, "H 15,5 mc [ 9:5 ] 3/7/24"},
        CheckCase{"answers_15_15", {F::Reply(15), F::Reply(15)}, 2, "H 15 mc [ 9:5 ] 3/7/24"},
        CheckCase{"answers_0_0", {F::Reply(0), F::Reply(0)}, 2, "H 0 mc [ 9:5 ] 3/7/24"},
        CheckCase{"largest_round_trips",
                  {F::Reply(4294967295u), F::Reply(4294967295u)},
                  2,
                  "H 4294967295 mc [ 9:5 ] 3/7/24"},
        CheckCase{"error_on_first_sends_no_second",
                  {F::Error(), F::Reply(1)},
                  1,
                  " Нет доступа H9:5 ] 3/7/24"},
        CheckCase{"error_on_second", {F::Reply(1), F::Error()}, 2, " Нет доступа H9:5 ] 3/7/24"},
        CheckCase{"timeout_on_first_still_sends_second",
                  {F::Outcome(Kind::TimedOut, 999), F::Reply(3)},
                  2,
                  " Нет доступа H9:5 ] 3/7/24"},
        CheckCase{"timeout_on_second",
                  {F::Reply(3), F::Outcome(Kind::TimedOut, 999)},
                  2,
                  " Нет доступа H9:5 ] 3/7/24"},
        CheckCase{"unreachable",
                  {F::Outcome(Kind::Unreachable, 2), F::Outcome(Kind::Unreachable, 2)},
                  2,
                  " Нет доступа H9:5 ] 3/7/24"},
        CheckCase{"time_exceeded",
                  {F::Reply(4), F::Outcome(Kind::TimeExceeded, 4)},
                  2,
                  " Нет доступа H9:5 ] 3/7/24"},
        CheckCase{"error_kind_without_raise",
                  {F::Outcome(Kind::Error), F::Reply(4)},
                  2,
                  " Нет доступа H9:5 ] 3/7/24"}),
    [](const auto& info) { return std::string(info.param.name); });

// An unanswered echo still adds its round trip to the average: 999 and 3 give 1002 / 2 = 501, with
// false returned. After an error the average is 0 even if an earlier echo was answered, as in the
// case with a reply of 7.
TEST(PingRoutine, AveragesBothEchoesAnsweredOrNotAndKeepsZeroOnError) {
    struct Case {
        std::vector<F::Step> steps;
        bool ok;
        double average;
    };
    const std::vector<Case> cases = {
        {{F::Reply(15), F::Reply(16)}, true, 15.5},
        {{F::Outcome(Kind::TimedOut, 999), F::Reply(3)}, false, 501.0},
        {{F::Reply(7), F::Error()}, false, 0.0},
        {{F::Error()}, false, 0.0},
    };
    for (const Case& c : cases) {
        F echo;
        echo.Script(c.steps);
        // Starts at a value no case expects, so a 0.0 afterwards must have been written by Ping.
        double average = -1.0;
        EXPECT_EQ(PingMonitor::Ping(echo.Create(), QStringLiteral("h"), 2, average), c.ok);
        EXPECT_DOUBLE_EQ(average, c.average);
        EXPECT_EQ(echo.Destroyed(), 1);
    }
}

TEST_F(PingMonitorTest, NewestLineGoesOnTopAndTheClockIsReadWhenTheCheckEnds) {
    Select(QStringLiteral("H"));
    echo.Script({F::Reply(1), F::Reply(1)});
    TickAndWait();

    // Holds the first echo alone; after Release the second is answered at once and the average is
    // 2.
    echo.Script({F::Held(F::Reply(2)), F::Reply(2)});
    QSignalSpy finished(monitor.get(), &PingMonitor::CheckFinished);
    monitor->TimerPingTimer();
    // Makes sure the check is really waiting inside the echo before the clock moves. Otherwise the
    // new time could be in place before the check had begun, and the test would say nothing about
    // when the clock is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return echo.Holding() == 1; }, 5000));
    clock.now = QDateTime(QDate(2025, 1, 2), QTime(10, 0));
    // The selection may change while a check runs: the line names the host that was checked.
    combo.setCurrentIndex(0);
    echo.Release();
    ASSERT_TRUE(finished.wait(5000));

    EXPECT_EQ(Lines(log), (QStringList{QStringLiteral("H 2 mc [ 10:0 ] 2/1/25"),
                                       QStringLiteral("H 1 mc [ 9:5 ] 3/7/24")}));
}

TEST_F(PingMonitorTest, LogKeepsItsNewestLinesOnly) {
    // A log one line short of its bound, newest on top, as months of checks leave it.
    for (int i = 0; i < PingMonitor::LogLines - 1; ++i) {
        log.addItem(QStringLiteral("old %1").arg(i));
    }
    Select(QStringLiteral("H"));
    for (uint32_t ms = 1; ms <= 3; ++ms) {
        // Each round has its own round trip, so the three new lines can be told apart below.
        echo.Script({F::Reply(ms), F::Reply(ms)});
        TickAndWait();
        ASSERT_LE(log.count(), PingMonitor::LogLines);
    }
    // The first check fills the log to its bound and the next two push out one old line each. The
    // old lines ran from 0 to LogLines - 2, so the last one left is LogLines - 4.
    ASSERT_EQ(log.count(), PingMonitor::LogLines);
    EXPECT_EQ(log.item(0)->text(), QStringLiteral("H 3 mc [ 9:5 ] 3/7/24"));
    EXPECT_EQ(log.item(1)->text(), QStringLiteral("H 2 mc [ 9:5 ] 3/7/24"));
    EXPECT_EQ(log.item(2)->text(), QStringLiteral("H 1 mc [ 9:5 ] 3/7/24"));
    EXPECT_EQ(log.item(3)->text(), QStringLiteral("old 0"));
    EXPECT_EQ(log.item(PingMonitor::LogLines - 1)->text(),
              QStringLiteral("old %1").arg(PingMonitor::LogLines - 4))
        << "the oldest lines go first";
}

TEST_F(PingMonitorTest, TickDuringARunningCheckStartsNoSecondCheck) {
    Select(QStringLiteral("H"));
    echo.Script({F::Held(F::Reply(5)), F::Reply(5)});
    QSignalSpy finished(monitor.get(), &PingMonitor::CheckFinished);
    monitor->TimerPingTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return echo.Holding() == 1; }, 5000));
    // Two ticks arrive while the first echo is held; both must be dropped and not queued for
    // later.
    monitor->TimerPingTimer();
    monitor->TimerPingTimer();
    EXPECT_EQ(echo.Created(), 1);
    echo.Release();
    ASSERT_TRUE(finished.wait(5000));
    // A queued tick would start its check about now, and the counts below would show it.
    QTest::qWait(20);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(echo.Calls().size(), 2u);
    EXPECT_EQ(log.count(), 1);

    // Once the line is written, the next tick checks again.
    echo.Script({F::Reply(6), F::Reply(6)});
    TickAndWait();
    EXPECT_EQ(echo.Created(), 2);
    EXPECT_EQ(log.count(), 2);
}

TEST_F(PingMonitorTest, GuiEventLoopRunsWhileAnEchoIsUnanswered) {
    Select(QStringLiteral("H"));
    echo.Script({F::Held(F::Outcome(Kind::TimedOut, 999)), F::Reply(1)});
    int fired = 0;
    // Declared after the counter that its handler captures by reference, so the timer is destroyed
    // first.
    QTimer gui;
    gui.setInterval(5);
    QObject::connect(&gui, &QTimer::timeout, [&] { ++fired; });
    gui.start();

    monitor->TimerPingTimer(); // returns at once: the echo waits on the worker
    // Read with no event loop turn in between, so the client has to exist by the time the tick
    // returns.
    EXPECT_EQ(echo.Created(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return echo.Holding() == 1; }, 5000));
    // The timer may already have fired while the test waited for the hold, so the count is taken
    // from here.
    const int before = fired;
    // The echo stays unanswered until released; the GUI timer must keep firing meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired >= before + 5; }, 5000));
    EXPECT_EQ(echo.Holding(), 1);
    EXPECT_TRUE(monitor->CheckRunning());
    EXPECT_EQ(log.count(), 0);

    // Creating the spy this late misses nothing, because the check can't end while its echo is
    // held.
    QSignalSpy finished(monitor.get(), &PingMonitor::CheckFinished);
    echo.Release();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(Lines(log), QStringList{QStringLiteral(" Нет доступа H9:5 ] 3/7/24")});
}

TEST_F(PingMonitorTest, DestroyedWhileACheckIsInFlight) {
    Select(QStringLiteral("H"));
    echo.Script({F::Held(F::Reply(5)), F::Reply(5)});
    monitor->TimerPingTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return echo.Holding() == 1; }, 5000));
    // The destructor must not wait for the worker: the echo is released after this line, so a join
    // here would never return.
    monitor.reset();
    echo.Release();
    // The worker finishes on its own and drops its result.
    ASSERT_TRUE(QTest::qWaitFor([&] { return echo.Destroyed() == 1; }, 5000));
    // Lets the event loop deliver a late result, if there were one, before the log is checked.
    // Both echoes are still sent, so destroying the monitor doesn't cut the check short.
    QTest::qWait(50);
    EXPECT_EQ(echo.Calls().size(), 2u);
    EXPECT_EQ(log.count(), 0);
}

// The text typed, the index selected before the click, and whether the list must grow by that
// text.
struct AddCase {
    const char* name;
    const char* text;
    int selected;
    bool appended;
};

class AddHost : public PingMonitorTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddHost, AppendsOnlyNewNonEmptyTextKeepingSelectionAndEdit) {
    const AddCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    combo.setCurrentIndex(c.selected);
    edit.setText(text);
    // Taken before the click, so the comparison also catches an entry that was reordered or lost.
    QStringList expected = Entries(combo);
    if (c.appended) {
        expected << text;
    }
    monitor->BitBtn11Click();
    EXPECT_EQ(Entries(combo), expected);
    EXPECT_EQ(combo.currentIndex(), c.selected);
    EXPECT_EQ(edit.text(), text);
}

// A text counts as known if it matches an entry in any letter case, Cyrillic included, and the off
// entry is one of those. Blanks are neither trimmed nor ignored: "a.example " is a new host, and
// two spaces are not empty.
INSTANTIATE_TEST_SUITE_P(
    Table, AddHost,
    ::testing::Values(AddCase{"empty", "", -1, false},
                      AddCase{"off_entry_small_letters", "выключен", -1, false},
                      AddCase{"off_entry_capitals", "ВЫКЛЮЧЕН", 2, false},
                      AddCase{"preset_in_capitals", "MAIN.EXAMPLE", 3, false},
                      AddCase{"preset_exact", "a.example", 0, false},
                      AddCase{"new_host_nothing_selected", "ya.ru", -1, true},
                      AddCase{"new_host_keeps_selection", "ya.ru", 4, true},
                      AddCase{"blanks_kept", " ya.ru ", 1, true},
                      AddCase{"only_blanks", "  ", -1, true},
                      AddCase{"preset_with_blank_is_new", "a.example ", -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PingMonitorTest, AddedHostGoesAfterEarlierAdditions) {
    for (const char* host : {"one.example", "two.example"}) {
        edit.setText(QString::fromUtf8(host));
        monitor->BitBtn11Click();
    }
    edit.setText(QStringLiteral("ONE.example"));
    monitor->BitBtn11Click();
    // Skips the off entry and the six presets. "ONE.example" is missing because additions are
    // compared without regard to case too, not just the presets.
    EXPECT_EQ(Entries(combo).mid(7),
              (QStringList{QStringLiteral("one.example"), QStringLiteral("two.example")}));
}

TEST_F(PingMonitorTest, DeleteDoesNothingWithNothingOrOffSelected) {
    const QStringList before = Entries(combo);
    monitor->BitBtn4Click();
    EXPECT_EQ(Entries(combo), before);
    EXPECT_EQ(combo.currentIndex(), -1);
    combo.setCurrentIndex(0);
    monitor->BitBtn4Click();
    EXPECT_EQ(Entries(combo), before);
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_F(PingMonitorTest, DeletingAHostSelectsOffAndStopsTheChecks) {
    QStringList expected = Entries(combo);
    // Index 3 is "b.example". Deleting it must move the selection to the off entry and not to a
    // neighbour, which would start pinging a host nobody chose.
    combo.setCurrentIndex(3);
    expected.removeAt(3);
    monitor->BitBtn4Click();
    EXPECT_EQ(Entries(combo), expected);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.currentText(), QStringLiteral("Выключен"));

    // The last entry, an added one, can be deleted too.
    edit.setText(QStringLiteral("x.example"));
    monitor->BitBtn11Click();
    // Six entries are left after the first deletion, so the added host sits at index 6.
    combo.setCurrentIndex(combo.count() - 1);
    monitor->BitBtn4Click();
    EXPECT_EQ(Entries(combo), expected);
    EXPECT_EQ(combo.currentIndex(), 0);

    monitor->TimerPingTimer();
    EXPECT_EQ(echo.Created(), 0);
    EXPECT_FALSE(monitor->CheckRunning());
}

TEST_F(PingMonitorTest, ANewMonitorStartsAfreshWithoutAdditions) {
    edit.setText(QStringLiteral("added.example"));
    monitor->BitBtn11Click();
    combo.setCurrentIndex(2);
    monitor.reset();

    QComboBox combo2;
    QListWidget log2;
    QLineEdit edit2;
    BeatTimer timer2;
    // Has its own widgets and timer but shares the clock, the echo client and the presets with the
    // first monitor, so an added host could come back only if it had been stored somewhere.
    PingMonitor again(&combo2, &log2, &edit2, &timer2, clock, echo, kPresets);
    QStringList expected = {QStringLiteral("Выключен")};
    expected << kPresets;
    EXPECT_EQ(Entries(combo2), expected);
    EXPECT_EQ(combo2.currentIndex(), -1);
    EXPECT_EQ(log2.count(), 0);
}

} // namespace
