/*
 * Runs the reboot request, the desktop's session end and the service's session end against an
 * emulated logind on a private bus. Most tests follow one path: start the mock, build the object
 * on its address, wait until its inhibitor is settled, trigger a cause, then count the signals
 * raised and read back what the mock recorded. Signals are raised in the test process itself, so a
 * session end must be alive to catch them. Checks that something does not happen rely on a short
 * wait that keeps the event loop turning. The last test connects a session end to the whole
 * program and looks at what reaches the watchdog device.
 */
#include "support/AppFixture.h"
#include "LogindMock.h"

#include "platform/linux/logind/LogindRebooter.h"
#include "platform/linux/logind/LogindSessionEnd.h"
#include "platform/linux/logind/ServiceEnd.h"
#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The folder in this path does not exist, so connecting fails and the code under test has to
// manage without a bus.
const QString kNoBus = QStringLiteral("unix:path=/nonexistent/hangguard-test/bus");

// Waits until the mock's inhibitor list satisfies `done`.
template <typename Done> bool WaitForInhibitors(LogindMock& mock, Done done) {
    // Polls for at most ten seconds, because logind's side notices a dropped lock some time after
    // the holder lets go. A failed query counts as "not yet", so `done` only ever sees a real
    // list.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const std::optional<QString> list = mock.Inhibitors();
        if (list && done(*list)) {
            return true;
        }
        // Waits by turning the event loop, so the objects under test can go on handling their own
        // events between two polls.
        QTest::qWait(50);
    }
    return false;
}

// ---- reboot ----

// Collects what the program reports, from any thread.
class Reports {
public:
    // The static handler finds its object through `instance_`, so the pointer is set before the
    // handler is installed. There is one such pointer, so only one Reports may live at a time.
    Reports() {
        instance_ = this;
        previous_ = qInstallMessageHandler(&Reports::Handle);
    }
    ~Reports() {
        // The former handler goes back first; a message arriving after `instance_` is null would
        // otherwise be handled through a null pointer.
        qInstallMessageHandler(previous_);
        instance_ = nullptr;
    }
    // Joins the lines under the lock, so the caller gets a text of its own that later messages
    // cannot change.
    QString Text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_.join('\n');
    }

private:
    // Keeps the text only and does not pass it on to the previous handler. While a Reports lives
    // the messages do not reach the usual output, which is why failing checks print Text().
    static void Handle(QtMsgType, const QMessageLogContext&, const QString& text) {
        std::lock_guard<std::mutex> lock(instance_->mutex_);
        instance_->lines_ << text;
    }
    static inline Reports* instance_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    std::mutex mutex_;
    QStringList lines_;
};

TEST(LogindRebooter, AsksForOneRebootNotInteractive) {
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    LogindRebooter rebooter(mock.Address());

    EXPECT_TRUE(rebooter.Reboot());
    EXPECT_TRUE(rebooter.WaitForAnswer());

    const std::optional<QString> calls = mock.MethodCalls("Reboot");
    ASSERT_TRUE(calls) << mock.Error().toStdString();
    EXPECT_EQ(calls->count("uint64"), 1) << calls->toStdString();
    // The one argument of logind's Reboot says whether the user may be asked for authorization;
    // false forbids the question.
    EXPECT_TRUE(calls->contains("[<false>]")) << calls->toStdString();
}

// Start-up pays nothing for the reboot: the bus is reached on the first request.
TEST(LogindRebooter, ConnectsOnTheFirstRequestOnly) {
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    const int before = mock.OtherConnections();
    // Also catches the -1 of a failed count, which would make the comparisons below meaningless.
    ASSERT_GE(before, 1) << mock.Error().toStdString();
    LogindRebooter rebooter(mock.Address());
    EXPECT_EQ(mock.OtherConnections(), before);

    EXPECT_TRUE(rebooter.Reboot());
    EXPECT_TRUE(rebooter.WaitForAnswer());
    // The count goes up by exactly one, for example from 1 to 2: asking and hearing the answer
    // share a single connection.
    EXPECT_EQ(mock.OtherConnections(), before + 1);
}

TEST(LogindRebooter, TheSystemBusByDefault) {
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    // The only test that opens the process's system bus, which Qt keeps once opened.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", mock.Address().toUtf8());
    // Built without an address, after the variable is set: the system bus address is read from the
    // environment when the connection is opened, so the opposite order could reach the machine's
    // real logind.
    LogindRebooter rebooter;

    EXPECT_TRUE(rebooter.Reboot());
    EXPECT_TRUE(rebooter.WaitForAnswer());
    EXPECT_EQ(mock.CallCount("Reboot"), 1);
}

// A hung logind: the request returns at once, and still reaches logind when it wakes up.
TEST(LogindRebooter, TheRequestDoesNotWaitForTheAnswer) {
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    LogindRebooter rebooter(mock.Address());
    // Frozen before the request, so no answer can come in until the mock is let go on again.
    ASSERT_TRUE(mock.Freeze(true)) << mock.Error().toStdString();

    EXPECT_TRUE(rebooter.Reboot());
    EXPECT_FALSE(rebooter.Answered()) << "the caller waited for the frozen logind";
    EXPECT_TRUE(rebooter.Reboot()) << "a second ask while one is under way";

    ASSERT_TRUE(mock.Freeze(false)) << mock.Error().toStdString();
    EXPECT_TRUE(rebooter.WaitForAnswer());
    // The count is asked of the mock's own process, so it can be read only after the thaw. Two
    // Reboot() calls were made, yet 1 is expected, since the second found the first still
    // unanswered.
    EXPECT_EQ(mock.CallCount("Reboot"), 1) << "one request under way is not sent twice";
}

// The program ends right after asking: the request must be out before it is gone.
TEST(LogindRebooter, ARequestRightBeforeTheEndReachesLogind) {
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    {
        // The inner scope destroys the rebooter straight after the request, with no WaitForAnswer
        // and no turn of the event loop in the test. The request must therefore be sent by the
        // time the destructor is done.
        LogindRebooter rebooter(mock.Address());
        EXPECT_TRUE(rebooter.Reboot());
    }
    EXPECT_EQ(mock.CallCount("Reboot"), 1);
}

// One way logind can respond to a reboot request: what it says beforehand through CanReboot, and
// what Reboot itself then answers. The two are set apart because the first must not decide the
// outcome.
struct RefusalCase {
    // Becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* what;
    const char* parameters;  // template parameters
    const char* rebootError; // error that Reboot answers with, or null
    // The expected result of WaitForAnswer(); Reboot() itself returns true in every case.
    bool accepted;
    const char* report; // a part of what is reported
};

class LogindRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(LogindRefusal, AsksInEveryCaseAndReportsTheAnswer) {
    const RefusalCase& c = GetParam();
    LogindMock mock;
    ASSERT_TRUE(mock.Start(QString::fromUtf8(c.parameters))) << mock.Error().toStdString();
    if (c.rebootError) {
        // "b" is the D-Bus signature of Reboot's single boolean. The failure is set up before the
        // rebooter asks, so the first request already meets it.
        ASSERT_TRUE(mock.MakeFail("Reboot", "b", c.rebootError)) << mock.Error().toStdString();
    }
    LogindRebooter rebooter(mock.Address());
    Reports reports;

    // True says only that the request was made. Whether logind agreed comes from WaitForAnswer, so
    // a refused case gives true here and false on the next line.
    EXPECT_TRUE(rebooter.Reboot());
    EXPECT_EQ(rebooter.WaitForAnswer(), c.accepted);
    // Reboot is called even where CanReboot says "no": in the first case that call succeeds and
    // the reboot counts as accepted.
    EXPECT_EQ(mock.CallCount("Reboot"), 1);
    EXPECT_TRUE(reports.Text().contains(QLatin1String(c.report))) << reports.Text().toStdString();
    // Asking again after a refusal neither crashes nor changes the answer.
    EXPECT_TRUE(rebooter.Reboot());
    EXPECT_EQ(rebooter.WaitForAnswer(), c.accepted);
    // The first request has been answered, so the second is a new one and reaches logind, unlike a
    // repeated ask while one is still under way.
    EXPECT_EQ(mock.CallCount("Reboot"), 2);
}

// Refusals with a CanReboot other than the default expect that value in the report, as in
// "CanReboot: no"; the plain refusal expects the D-Bus error name instead.
INSTANTIATE_TEST_SUITE_P(
    Logind, LogindRefusal,
    ::testing::Values(
        RefusalCase{"CannotRebootYetAsked", R"({"CanReboot": "no"})", nullptr, true, "accepted"},
        RefusalCase{"CannotRebootAndRefused", R"({"CanReboot": "no"})",
                    "org.freedesktop.DBus.Error.AccessDenied", false, "CanReboot: no"},
        RefusalCase{"AccessDenied", "", "org.freedesktop.DBus.Error.AccessDenied", false,
                    "org.freedesktop.DBus.Error.AccessDenied"},
        RefusalCase{"ChallengeRefused", R"({"CanReboot": "challenge"})",
                    "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired", false,
                    "CanReboot: challenge"},
        RefusalCase{"ChallengeGranted", R"({"CanReboot": "challenge"})", nullptr, true,
                    "accepted"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(LogindRebooter, NoBusGivesFalse) {
    LogindRebooter rebooter(kNoBus);
    // The second round shows that a failed connection leaves the rebooter able to take another
    // request and to give the same answer.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(rebooter.Reboot());
        EXPECT_FALSE(rebooter.WaitForAnswer());
    }
}

TEST(LogindRebooter, BusWithoutLogindGivesFalse) {
    LogindMock mock;
    ASSERT_TRUE(mock.Start(QString(), /*withLogind=*/false)) << mock.Error().toStdString();
    // Here the connection succeeds but nobody owns logind's name, so the failure comes from the
    // call and not from connecting.
    LogindRebooter rebooter(mock.Address());
    EXPECT_TRUE(rebooter.Reboot());
    EXPECT_FALSE(rebooter.WaitForAnswer());
}

// ---- session end ----

class LogindSessionEndTest : public ::testing::Test {
protected:
    // Every test of this fixture starts with the lock already held. A failed assertion here makes
    // GoogleTest skip the test's body.
    void SetUp() override {
        ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
        end = std::make_unique<LogindSessionEnd>(mock.Address());
        // The spy can be attached after construction because the lock is asked for and answered
        // from the event loop, which has not turned yet.
        QSignalSpy settled(end.get(), &LogindSessionEnd::InhibitorSettled);
        ASSERT_TRUE(settled.wait(10000));
        ASSERT_TRUE(end->HoldsInhibitor());
    }
    // Drops the session end while the bus is still up. It does nothing in tests that have already
    // reset `end`.
    void TearDown() override { end.reset(); }

    LogindMock mock;
    std::unique_ptr<LogindSessionEnd> end;
};

TEST_F(LogindSessionEndTest, HoldsADelayLockOnShutdown) {
    const std::optional<QString> list = mock.Inhibitors();
    ASSERT_TRUE(list) << mock.Error().toStdString();
    // The entry reads as what, who, why and mode. A "delay" lock only postpones the shutdown until
    // it is released or logind's time limit passes, whereas a "block" lock would forbid it.
    EXPECT_TRUE(list->contains("('shutdown', 'HangGuard', "
                               "'Tell the watchdog the PC is shutting down', 'delay'"))
        << list->toStdString();
}

TEST_F(LogindSessionEndTest, ShutdownRaisesEndingOnceAndReleaseLetsItGoOn) {
    QSignalSpy ending(end.get(), &SessionEnd::Ending);

    ASSERT_TRUE(mock.EmitPrepareForShutdown(true));
    ASSERT_TRUE(ending.wait(10000));
    ASSERT_TRUE(mock.EmitPrepareForShutdown(true));
    // A second Ending would arrive through the event loop, so it gets half a second to show up
    // before the count is taken.
    QTest::qWait(500);
    EXPECT_EQ(ending.count(), 1);
    // The lock stays until the notice is out.
    EXPECT_TRUE(end->HoldsInhibitor());
    EXPECT_TRUE(mock.Inhibitors().value_or("").contains("HangGuard"));

    end->Release();

    EXPECT_FALSE(end->HoldsInhibitor());
    // HoldsInhibitor() turns false at once, but the list is kept by another process, so it is
    // polled.
    EXPECT_TRUE(WaitForInhibitors(mock, [](const QString& l) { return !l.contains("HangGuard"); }))
        << mock.Inhibitors().value_or("").toStdString();
}

TEST_F(LogindSessionEndTest, CancelledShutdownRaisesNothing) {
    QSignalSpy ending(end.get(), &SessionEnd::Ending);

    ASSERT_TRUE(mock.EmitPrepareForShutdown(false));
    ASSERT_TRUE(mock.EmitPrepareForShutdown(true));
    // Signals arrive in order: once the second is in, the first was seen and ignored.
    ASSERT_TRUE(ending.wait(10000));
    QTest::qWait(200);
    EXPECT_EQ(ending.count(), 1);
}

// Each cause that ends the desktop program. A new one also needs a case in Trigger, a place in the
// test's loop and in the instantiated values, and a name there.
enum class Source { Shutdown, Term, Hup, Int, CommitData, DisplayLost };

class SessionEndSources : public LogindSessionEndTest,
                          public ::testing::WithParamInterface<Source> {
protected:
    // Sets off one cause for real. The assertions return only from this helper, so a failure here
    // is recorded while the calling test goes on.
    void Trigger(Source source) {
        switch (source) {
        case Source::Shutdown:
            ASSERT_TRUE(mock.EmitPrepareForShutdown(true));
            break;
        case Source::Term:
            // Runs the handler on this thread before returning. Without the session end's handler
            // in place the default action would kill the whole test program.
            ASSERT_EQ(std::raise(SIGTERM), 0);
            break;
        case Source::Hup:
            ASSERT_EQ(std::raise(SIGHUP), 0);
            break;
        case Source::Int:
            ASSERT_EQ(std::raise(SIGINT), 0);
            break;
        case Source::CommitData:
            end->CommitDataRequested();
            break;
        case Source::DisplayLost:
            end->DisplayLost();
            break;
        }
    }
};

TEST_P(SessionEndSources, EachRaisesEndingAndTheRestAddNothing) {
    QSignalSpy ending(end.get(), &SessionEnd::Ending);

    Trigger(GetParam());
    // wait() answers true only for a signal emitted after it is called, so one raised directly
    // inside Trigger has to be found by the count first.
    ASSERT_TRUE(ending.count() == 1 || ending.wait(10000));
    // The first cause is triggered again along with the others, so repeats of the same cause are
    // covered too.
    for (Source other : {Source::Shutdown, Source::Term, Source::Hup, Source::Int,
                         Source::CommitData, Source::DisplayLost}) {
        Trigger(other);
    }
    QTest::qWait(500);
    EXPECT_EQ(ending.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Logind, SessionEndSources,
                         ::testing::Values(Source::Shutdown, Source::Term, Source::Hup, Source::Int,
                                           Source::CommitData, Source::DisplayLost),
                         [](const auto& info) {
                             switch (info.param) {
                             case Source::Shutdown:
                                 return "PrepareForShutdown";
                             case Source::Term:
                                 return "SIGTERM";
                             case Source::Hup:
                                 return "SIGHUP";
                             case Source::Int:
                                 return "SIGINT";
                             case Source::CommitData:
                                 return "CommitData";
                             case Source::DisplayLost:
                                 return "DisplayLost";
                             }
                             return "?";
                         });

// No Release() here: destroying the session end must be enough, or a program that quits would go
// on delaying the shutdown.
TEST_F(LogindSessionEndTest, GoingAwayDropsTheLock) {
    end.reset();
    EXPECT_TRUE(WaitForInhibitors(mock, [](const QString& l) { return !l.contains("HangGuard"); }))
        << mock.Inhibitors().value_or("").toStdString();
}

// Start-up does not wait for the bus: the connection and the lock come from the event loop.
TEST(LogindSessionEnd, TheBusIsReachedFromTheEventLoop) {
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    const int before = mock.OtherConnections();
    ASSERT_GE(before, 1) << mock.Error().toStdString(); // the mock itself

    LogindSessionEnd end(mock.Address());
    EXPECT_EQ(mock.OtherConnections(), before) << "connected while constructing";

    QSignalSpy settled(&end, &LogindSessionEnd::InhibitorSettled);
    ASSERT_TRUE(settled.wait(10000));
    EXPECT_TRUE(end.HoldsInhibitor());
    // One connection more than before, so listening for the shutdown and holding the lock share
    // it.
    EXPECT_EQ(mock.OtherConnections(), before + 1);
}

// Nothing under way: the look at logind's state raises nothing.
TEST(LogindSessionEnd, NoShutdownUnderWayRaisesNothing) {
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    LogindSessionEnd end(mock.Address());
    QSignalSpy ending(&end, &SessionEnd::Ending);
    QSignalSpy settled(&end, &LogindSessionEnd::InhibitorSettled);
    ASSERT_TRUE(settled.wait(10000));
    QTest::qWait(300);
    EXPECT_EQ(ending.count(), 0);
}

// The signal handlers must work without logind. The second SIGTERM also shows that the handler
// stays in place after the first, since the default action would end the test program.
TEST(LogindSessionEnd, WithoutBusSigtermStillEnds) {
    LogindSessionEnd end(kNoBus);
    QSignalSpy ending(&end, &SessionEnd::Ending);
    EXPECT_FALSE(end.HoldsInhibitor());

    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(ending.wait(5000));
    ASSERT_EQ(std::raise(SIGTERM), 0);
    QTest::qWait(200);
    EXPECT_EQ(ending.count(), 1);
    // Releasing with no lock held must do nothing.
    end.Release();
    EXPECT_FALSE(end.HoldsInhibitor());
}

// ---- what the desktop's and the service's session ends share ----

// How each names itself to logind, and the signals it takes over.
template <typename End> struct EndTraits;
// The name keeps its quotes because it is searched for in gdbus's printed text, where strings are
// quoted; this matches the whole name and not a part of a longer one.
template <> struct EndTraits<LogindSessionEnd> {
    static constexpr const char* kWho = "'HangGuard'";
    static std::vector<int> Signals() { return {SIGTERM, SIGHUP, SIGINT}; }
    // Every end it raises, of any cause.
    static int Ends(QSignalSpy& ending, QSignalSpy*) { return int(ending.count()); }
};
template <> struct EndTraits<ServiceEnd> {
    static constexpr const char* kWho = "'hangguardd'";
    static std::vector<int> Signals() { return {SIGTERM, SIGINT}; }
    // The service reports a shutdown and a plain stop by different signals, so their sum is the
    // number of ends. `stop` must not be null here, while the desktop's version ignores it.
    static int Ends(QSignalSpy& ending, QSignalSpy* stop) {
        return int(ending.count() + stop->count());
    }
};

// Each test of this suite runs once for every type in `Ends`, with TypeParam standing for the
// session end class.
template <typename End> class BothEnds : public ::testing::Test {};

// Gives the typed suites readable names, BothEnds/Desktop and BothEnds/Service, in place of bare
// indexes.
struct EndNames {
    template <typename End> static std::string GetName(int) {
        return std::is_same_v<End, ServiceEnd> ? "Service" : "Desktop";
    }
};

using Ends = ::testing::Types<LogindSessionEnd, ServiceEnd>;
TYPED_TEST_SUITE(BothEnds, Ends, EndNames);

// A shutdown that logind announced before the program listened, or announces right at its
// start before the event loop has turned, still ends it, once; the lock is taken all the same
// and held until the notice is out.
TYPED_TEST(BothEnds, AShutdownUnderWayAtStartIsSeen) {
    const QString who = QString::fromLatin1(EndTraits<TypeParam>::kWho);
    // In the first round only the property tells of the shutdown, as no signal is sent before
    // Ending is expected; the object has to read it. In the second the property and the signal
    // both change after construction, and together they may raise only one Ending. Each round has
    // a mock of its own, since the property would carry over.
    for (const bool announcedAfterConstruction : {false, true}) {
        SCOPED_TRACE(announcedAfterConstruction ? "announced after construction"
                                                : "under way before");
        LogindMock mock;
        ASSERT_TRUE(mock.Start(announcedAfterConstruction ? QString()
                                                          : R"({"PreparingForShutdown": true})"))
            << mock.Error().toStdString();
        TypeParam end(mock.Address());
        QSignalSpy ending(&end, &SessionEnd::Ending);
        QSignalSpy settled(&end, &TypeParam::InhibitorSettled);
        if (announcedAfterConstruction) {
            ASSERT_TRUE(mock.SetPreparingForShutdown(true)) << mock.Error().toStdString();
            ASSERT_TRUE(mock.EmitPrepareForShutdown(true));
        }
        ASSERT_TRUE(ending.wait(10000));
        // The lock may have been settled during the wait for Ending, and wait() would not see
        // that, so the count is looked at first.
        ASSERT_TRUE(settled.count() == 1 || settled.wait(10000));
        EXPECT_TRUE(end.HoldsInhibitor());
        EXPECT_TRUE(mock.Inhibitors().value_or("").contains(who))
            << mock.Inhibitors().value_or("").toStdString();

        // logind's signal can follow after the property has already been read; it must not end the
        // program a second time.
        ASSERT_TRUE(mock.EmitPrepareForShutdown(true));
        QTest::qWait(300);
        EXPECT_EQ(ending.count(), 1);

        end.Release();
        EXPECT_FALSE(end.HoldsInhibitor());
        EXPECT_TRUE(WaitForInhibitors(mock, [&](const QString& l) { return !l.contains(who); }))
            << mock.Inhibitors().value_or("").toStdString();
    }
}

// SIGTERM and logind's announcement at the same moment, before the event loop has turned: the
// one that is handled first ends the program, and the other is let go.
TYPED_TEST(BothEnds, ASignalAndTheShutdownTogetherEndItOnce) {
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    TypeParam end(mock.Address());
    QSignalSpy settled(&end, &TypeParam::InhibitorSettled);
    ASSERT_TRUE(settled.wait(10000));
    QSignalSpy ending(&end, &SessionEnd::Ending);
    std::optional<QSignalSpy> stop; // the desktop has no plain stop
    // StopRequested belongs to ServiceEnd alone, so this line must not be compiled for the desktop
    // type.
    if constexpr (std::is_same_v<TypeParam, ServiceEnd>) {
        stop.emplace(&end, &ServiceEnd::StopRequested);
    }
    Reports reports;

    ASSERT_EQ(std::raise(SIGTERM), 0);
    ASSERT_TRUE(mock.EmitPrepareForShutdown(true));
    // The signal's byte waited before logind's message came: once the announcement is in the
    // log, both have been handled.
    WaitFor([&] { return reports.Text().contains("logind announces the machine's shutdown"); });
    ASSERT_TRUE(reports.Text().contains("logind announces the machine's shutdown"))
        << reports.Text().toStdString();
    // With the signal handled first, the service counts 0 Ending and 1 StopRequested, and the
    // desktop 1 Ending; both make 1.
    EXPECT_EQ(EndTraits<TypeParam>::Ends(ending, stop ? &*stop : nullptr), 1)
        << reports.Text().toStdString();
    EXPECT_TRUE(end.HoldsInhibitor()) << "the lock went before the notice";
    end.Release();
}

// The end was handled (Release) before logind gave the lock: the lock that then comes is let go
// at once, or the machine's shutdown would wait on it for logind's whole time limit.
TYPED_TEST(BothEnds, ALockThatComesAfterReleaseIsLetGo) {
    const QString who = QString::fromLatin1(EndTraits<TypeParam>::kWho);
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    // Frozen before construction, so the lock cannot be given before Release() is called,
    // whichever moment the object chooses to ask.
    ASSERT_TRUE(mock.Freeze(true)) << mock.Error().toStdString();
    TypeParam end(mock.Address());
    QSignalSpy settled(&end, &TypeParam::InhibitorSettled);
    QCoreApplication::processEvents(); // the desktop asks from the event loop
    end.Release();
    ASSERT_TRUE(mock.Freeze(false)) << mock.Error().toStdString();

    // Settled is raised even though the lock is not kept: it tells that the request has been
    // answered, not that a lock is held.
    ASSERT_TRUE(settled.wait(10000));
    EXPECT_FALSE(end.HoldsInhibitor());
    // Without this check the test would also pass if no lock had been requested, since there would
    // be nothing to hold or to list.
    EXPECT_EQ(mock.CallCount("Inhibit"), 1) << "the lock was never asked for";
    EXPECT_TRUE(WaitForInhibitors(mock, [&](const QString& l) { return !l.contains(who); }))
        << mock.Inhibitors().value_or("").toStdString();
    end.Release();
    EXPECT_FALSE(end.HoldsInhibitor());
}

// Does nothing; its address serves as a mark by which the test recognizes its own handler.
void Ignore(int) {}

TYPED_TEST(BothEnds, GivesBackTheFormerSignalHandlers) {
    for (const int number : EndTraits<TypeParam>::Signals()) {
        SCOPED_TRACE(strsignal(number));
        struct sigaction mine {};
        mine.sa_handler = Ignore;
        sigemptyset(&mine.sa_mask);
        struct sigaction before {};
        // Puts the test's handler in and keeps the one found, which is put back at the end of the
        // round. The checks after this line do not abort the test, so that last step is reached
        // even when one fails.
        ASSERT_EQ(sigaction(number, &mine, &before), 0);
        {
            // No bus is needed, since the handlers are taken over whether or not logind can be
            // reached.
            TypeParam end(kNoBus);
            struct sigaction during {};
            sigaction(number, nullptr, &during);
            EXPECT_NE(during.sa_handler, &Ignore);
        }
        struct sigaction after {};
        sigaction(number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, &Ignore);
        // Signal handlers belong to the whole process, so the one found at the start goes back for
        // the tests that follow.
        sigaction(number, &before, nullptr);
    }
}

// ---- the service's two ends ----

enum class ServiceSource { Shutdown, Term, Int };

// A cause and which of the service's two signals it must raise: a machine shutdown gives Ending,
// while SIGTERM or SIGINT gives StopRequested.
struct ServiceSourceCase {
    const char* what;
    ServiceSource source;
    bool ending; // Ending, else StopRequested
};

// The service's counterpart of the desktop fixture: each test begins with the inhibitor held, so
// every cause meets a fully started session end.
class ServiceEndSources : public ::testing::TestWithParam<ServiceSourceCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
        end = std::make_unique<ServiceEnd>(mock.Address());
        QSignalSpy settled(end.get(), &ServiceEnd::InhibitorSettled);
        ASSERT_TRUE(settled.wait(10000));
        ASSERT_TRUE(end->HoldsInhibitor());
    }
    void Trigger(ServiceSource source) {
        switch (source) {
        case ServiceSource::Shutdown:
            ASSERT_TRUE(mock.EmitPrepareForShutdown(true));
            break;
        case ServiceSource::Term:
            ASSERT_EQ(std::raise(SIGTERM), 0);
            break;
        case ServiceSource::Int:
            ASSERT_EQ(std::raise(SIGINT), 0);
            break;
        }
    }

    LogindMock mock;
    std::unique_ptr<ServiceEnd> end;
};

// A shutdown and a plain stop are told apart, and whichever comes first is the only one.
TEST_P(ServiceEndSources, EachRaisesItsEndAndTheRestAddNothing) {
    const ServiceSourceCase& c = GetParam();
    QSignalSpy ending(end.get(), &SessionEnd::Ending);
    QSignalSpy stop(end.get(), &ServiceEnd::StopRequested);
    // The spy that must see the signal. The other one is still counted below, so raising the wrong
    // signal, or both, fails the test.
    QSignalSpy& expected = c.ending ? ending : stop;

    Trigger(c.source);
    ASSERT_TRUE(expected.count() == 1 || expected.wait(10000));
    for (ServiceSource other : {ServiceSource::Shutdown, ServiceSource::Term, ServiceSource::Int}) {
        Trigger(other);
    }
    QTest::qWait(500);
    EXPECT_EQ(expected.count(), 1);
    // With the line above this leaves the other signal at zero: for SIGTERM, 1 StopRequested and 0
    // Ending, even though a shutdown was announced afterwards.
    EXPECT_EQ(ending.count() + stop.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Logind, ServiceEndSources,
                         ::testing::Values(ServiceSourceCase{"PrepareForShutdown",
                                                             ServiceSource::Shutdown, true},
                                           ServiceSourceCase{"SIGTERM", ServiceSource::Term, false},
                                           ServiceSourceCase{"SIGINT", ServiceSource::Int, false}),
                         [](const auto& info) { return std::string(info.param.what); });

} // namespace

// ---- the whole window path: logind announces the shutdown, the watchdog hears of it ----

TEST_F(LogindSessionEndTest, ShutdownMakesTheProgramNotifyTheWatchdogThenLetGo) {
    // The same shutdown with the program's rebooting option on and off. A notice is expected only
    // in the first case, but the lock must be let go in both.
    struct Case {
        bool useHgRebooting;
        bool noticeExpected;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        // The first round uses the session end made by SetUp; the second builds a new one, because
        // each round resets it at its end.
        if (!end) {
            end = std::make_unique<LogindSessionEnd>(mock.Address());
            QSignalSpy settled(end.get(), &LogindSessionEnd::InhibitorSettled);
            ASSERT_TRUE(settled.wait(10000));
        }
        AppFixture app;
        app.ports.sessionEnd = end.get();
        const int dog = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
        app.Start();
        UserTicks(app.ui().CheckBox7, true);
        UserTicks(app.ui().JvXPCheckbox3, c.useHgRebooting);
        // Only what the shutdown itself sends counts: no scheduler tick may land meanwhile.
        app.device().SchedulerTimer().stop();
        // Drops what start-up and the two ticked boxes have written, so that whatever is found
        // later comes from the shutdown.
        app.hid.writes.clear();

        QSignalSpy terminating(app.core.get(), &Core::Terminating);
        ASSERT_TRUE(mock.EmitPrepareForShutdown(true));
        ASSERT_TRUE(terminating.wait(10000));
        // Read as soon as Terminating has been seen, so the notice must have been written before
        // the program reports that it is ending.
        const auto sent = app.Commands(dog);
        if (c.noticeExpected) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], (std::vector<int>{19, 47, 0, 0, 0, 0, 0, 0, 0}));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        // The test never calls Release() itself, so a lock that is gone shows that the program let
        // go of it, with or without a notice.
        EXPECT_FALSE(end->HoldsInhibitor());
        EXPECT_TRUE(
            WaitForInhibitors(mock, [](const QString& l) { return !l.contains("HangGuard"); }));
        // The app was given a bare pointer to the session end, so its main part is dropped before
        // the session end is destroyed.
        app.main.reset();
        end.reset();
    }
}
