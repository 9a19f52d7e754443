// What the log says of a reboot request and of logind's answer, and of a session that ends.
#include "support/AppFixture.h"
#include "support/LogCapture.h"
#include "LogindMock.h"

#include "platform/linux/logind/LogindRebooter.h"
#include "platform/linux/logind/LogindSessionEnd.h"
#include "platform/linux/logind/ServiceEnd.h"

#include <QSignalSpy>

#include <csignal>
#include <utility>
#include <gtest/gtest.h>

namespace {
// Runs the logind classes against a mock of logind on a bus of its own and checks the lines they
// log. The mock's answers are set first, then LogCapture starts, then the object under test is
// made or triggered, and the lines are counted once its signal or answer has come. That order
// decides which lines a test sees, as several tests also check the total number. An address with
// no socket behind it stands for a missing system bus.
const QString kAdapters = QStringLiteral("hangguard.adapters");
const QString kSession = QStringLiteral("hangguard.session");

struct AnswerCase {
    const char* what;
    const char* rebootError; // error that Reboot answers with, or null
    bool noBus;
    QString line;
    QString detail;
};

class RebootLog : public ::testing::TestWithParam<AnswerCase> {};

struct HoldBackCase {
    const char* what;
    bool noBus;
    const char* inhibitError; // error that Inhibit answers with, or null
    QString line;             // the one line said
    QString detail;
};

class ServiceHoldBackLog : public ::testing::TestWithParam<HoldBackCase> {};
} // namespace

TEST_P(RebootLog, TheRequestAndLogindsAnswer) {
    const AnswerCase& c = GetParam();
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    if (c.rebootError) {
        // "b" is the D-Bus signature of Reboot's single boolean argument. The failure has to be in
        // place before the rebooter asks.
        ASSERT_TRUE(mock.MakeFail("Reboot", "b", c.rebootError)) << mock.Error().toStdString();
    }
    LogCapture log;
    LogindRebooter rebooter(c.noBus ? QStringLiteral("unix:path=/nonexistent/hangguard-test/bus")
                                    : mock.Address());
    rebooter.Reboot();
    // The answer comes over the bus after Reboot has returned; counting without this wait could
    // miss the second line.
    rebooter.WaitForAnswer();
    EXPECT_EQ(log.Count(kAdapters, {"asking logind to reboot"}), 1) << log.Dump().toStdString();
    EXPECT_EQ(log.Count(kAdapters, {c.line, c.detail}), 1) << log.Dump().toStdString();
    // The request and its outcome, nothing more. This holds without a bus too, where the request
    // is logged before the failure.
    EXPECT_EQ(log.lines.size(), 2u) << log.Dump().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Logind, RebootLog,
    ::testing::Values(
        AnswerCase{"Accepted", nullptr, false, "logind accepted the reboot", ""},
        AnswerCase{"AccessDenied", "org.freedesktop.DBus.Error.AccessDenied", false,
                   "logind refused the reboot", "org.freedesktop.DBus.Error.AccessDenied"},
        AnswerCase{"NoBus", nullptr, true, "reboot not asked: no system bus", "/nonexistent"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(SessionLog, ASessionEndLogsWhyAndTheNoticeSent) {
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    LogindSessionEnd end(mock.Address());
    // Made right after the object, before any event loop runs, so that the signal isn't missed.
    QSignalSpy settled(&end, &LogindSessionEnd::InhibitorSettled);
    ASSERT_TRUE(settled.wait(10000));
    // Started only after the inhibitor has settled, so what is logged about taking it stays out of
    // this capture.
    LogCapture log;
    AppFixture app;
    // The fixture gets a plain pointer; end is declared before app and so outlives it.
    app.ports.sessionEnd = &end;
    app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    UserTicks(app.ui().CheckBox7, true);
    UserTicks(app.ui().JvXPCheckbox3, true);
    // Keeps the scheduler from ticking while the wait below runs the event loop.
    app.device().SchedulerTimer().stop();

    QSignalSpy terminating(app.core.get(), &Core::Terminating);
    ASSERT_TRUE(mock.EmitPrepareForShutdown(true));
    ASSERT_TRUE(terminating.wait(10000));
    EXPECT_EQ(log.Count(kSession, {"ending: the session ends"}), 1) << log.Dump().toStdString();
    EXPECT_EQ(log.Count(kSession, {"shutdown notice sent"}), 1) << log.Dump().toStdString();
    app.main.reset();
}

// Each signal that ends the desktop program names itself in the log before the session end.
TEST(SessionLog, EachEndingSignalIsNamed) {
    for (const auto& [number, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGHUP, "SIGHUP"},
                                       std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        // Must exist before the signal is raised, since the default action of all three signals
        // would end the test program. Without a bus, no message from logind can cause the ending,
        // so the signal is its only source.
        LogindSessionEnd end(QStringLiteral("unix:path=/nonexistent/hangguard-test/bus"));
        QSignalSpy ending(&end, &SessionEnd::Ending);
        LogCapture log;
        ASSERT_EQ(std::raise(number), 0);
        // The ending is awaited in the event loop; it need not have happened when raise returns.
        ASSERT_TRUE(ending.wait(5000));
        EXPECT_EQ(log.Count(kSession, {QString::fromLatin1(name) +
                                       QStringLiteral(" received: ending as at a session end")}),
                  1)
            << log.Dump().toStdString();
    }
}

// The service says once whether a shutdown is held back for the notice, and if not, why not.
TEST_P(ServiceHoldBackLog, SaysWhyAShutdownIsNotHeldBack) {
    const HoldBackCase& c = GetParam();
    LogindMock mock;
    ASSERT_TRUE(mock.Start()) << mock.Error().toStdString();
    if (c.inhibitError) {
        // "ssss" stands for the four string arguments of Inhibit.
        ASSERT_TRUE(mock.MakeFail("Inhibit", "ssss", c.inhibitError)) << mock.Error().toStdString();
    }
    // Has to start before ServiceEnd is made, because without a bus the line is expected as soon
    // as the constructor returns.
    LogCapture log;
    ServiceEnd end(c.noBus ? QStringLiteral("unix:path=/nonexistent/hangguard-test/bus")
                           : mock.Address());
    // With no bus there is no answer to wait for, so the checks follow at once.
    if (!c.noBus) {
        QSignalSpy settled(&end, &ServiceEnd::InhibitorSettled);
        ASSERT_TRUE(settled.wait(10000));
    }
    // Held only with a bus and no refusal: InhibitRefused gives true && false, NoBus gives false
    // at the first operand.
    EXPECT_EQ(end.HoldsInhibitor(), !c.noBus && !c.inhibitError);
    EXPECT_EQ(log.Count(kSession, {c.line, c.detail}), 1) << log.Dump().toStdString();
    // Exactly one line, so a refusal can't be logged next to a claim that the inhibitor was taken.
    EXPECT_EQ(log.lines.size(), 1u) << log.Dump().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Logind, ServiceHoldBackLog,
    ::testing::Values(HoldBackCase{"Held", false, nullptr, "logind delay inhibitor taken", ""},
                      HoldBackCase{"NoBus", true, nullptr,
                                   "no system bus: a shutdown will look like a plain stop", ""},
                      HoldBackCase{"InhibitRefused", false,
                                   "org.freedesktop.DBus.Error.AccessDenied",
                                   "no shutdown inhibitor:", "refused"}),
    [](const auto& info) { return std::string(info.param.what); });
