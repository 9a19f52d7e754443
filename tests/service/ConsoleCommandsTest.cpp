// The console's commands against a scripted target: each command is written once and the two
// targets differ only in their ConsoleSide, so each difference is tried on both sides here.
// The real targets (the service's core, the console's own) are tried in service_control and
// service_daemon.

#include "core/HgError.h"
#include "service/ConsoleCommands.h"
#include "service/ConsoleOptions.h"
#include "service/ConsoleRun.h"
#include "service/ConsoleTarget.h"
#include "service/ServiceArgs.h"
#include "service/StatusReport.h"
#include "support/WaitFor.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>

namespace {

const QString kNode = QStringLiteral("/dev/hidraw0");

// A target whose watchdog answers from a script, each answer from the loop as a real one comes.
class ScriptedTarget final : public ConsoleTarget {
public:
    explicit ScriptedTarget(bool alone) {
        if (alone) {
            side.statusAsks = true;
            side.firstReplyCounts = true;
            side.optionTaken = QStringLiteral("taken at the next start");
            side.noHold = QStringLiteral("no service, no hold");
            side.noChecks = QStringLiteral("no service, no checks");
        } else {
            side.serviceSince = QDateTime(QDate(2027, 1, 4), QTime(9, 30));
            side.servicePid = 42;
            side.optionTaken = QStringLiteral("held now");
            side.noHold = QStringLiteral("this one keeps no hold");
            side.noChecks = QStringLiteral("this one reads no checks");
        }
        side.settingsFolder = folder.path();
        view.settingsPath = QStringLiteral("/etc/hangguard/HG.ini");
        view.watchdogs = {QStringLiteral("HID HANGGUARD")};
        view.nodes = {kNode};
        scanned = !alone;
        if (scanned) {
            view.node = kNode;
        }
    }

    // ---- The script.
    QTemporaryDir folder;
    ConsoleSide side;
    ConsoleView view;
    bool scanned = false;
    // The replies to each settings request, in order, and the records after them.
    std::deque<DeviceSettings> replies;
    std::vector<ResetRecord> records;
    bool confirmsClearing = true;
    QString writeError;
    std::optional<QString> refuseOption;

    // ---- What it was asked.
    int asks = 0;
    std::vector<std::pair<Setting, int>> options;
    std::optional<DeviceCountdown> countdownSent;
    int clears = 0;

    const ConsoleSide& Side() const override { return side; }
    ConsoleView View() const override { return view; }
    void ReadSettings() override {}
    void SetOption(const ConsoleOption& option, int stored) override {
        if (refuseOption) {
            throw HgError(*refuseOption);
        }
        options.emplace_back(option.setting, stored);
    }
    void AfterWrites(std::function<void(const QString& error)> done) override {
        QTimer::singleShot(0, this, [this, done] { done(writeError); });
    }
    void RecountAdapters() override {}
    void SaveBaseline() override {}
    bool WatchdogsScanned() const override { return scanned; }
    void ScanWatchdogs() override {
        QTimer::singleShot(0, this, [this] {
            scanned = true;
            view.node = kNode;
            emit Scanned();
        });
    }
    void AskSettings(bool) override {
        ++asks;
        QTimer::singleShot(0, this, [this] {
            // Every reply queued: one already on its way comes before the one asked for.
            while (!replies.empty()) {
                view.reply = replies.front();
                replies.pop_front();
                emit ReplyReceived(*view.reply);
            }
            for (const ResetRecord& r : records) {
                view.resets.push_back(r);
                emit RecordReceived();
            }
        });
    }
    void SetSound(bool) override {}
    void SetDeviceCountdown(DeviceCountdown countdown) override { countdownSent = countdown; }
    void ClearStatistics() override {
        ++clears;
        if (confirmsClearing) {
            QTimer::singleShot(0, this, [this] { emit StatisticsCleared(); });
        }
    }
    MaintenanceHold* Hold() override { return nullptr; }
    ChecksControl* Checks() override { return nullptr; }
    QDateTime Now() const override { return QDateTime(QDate(2027, 1, 4), QTime(12, 0)); }
};

CommandAnswer Carry(ScriptedTarget& target, const QStringList& words) {
    const ServiceArgs args = ParseServiceArgs(words);
    EXPECT_TRUE(args.error.isEmpty()) << args.error.toStdString();
    ConsoleRun run(target, args);
    StartConsoleCommand(run);
    EXPECT_TRUE(WaitFor([&] { return run.Finished(); })) << "no answer";
    return run.Answer();
}

std::string Said(const CommandAnswer& a) {
    std::string text;
    for (const CommandAnswer::Line& l : a.lines) {
        text += (l.error ? "error: " : "") + l.text.toStdString() + "\n";
    }
    return text;
}

DeviceSettings Countdown(int index) {
    return {0, {index}, 7};
}

// A countdown set on the watchdog: alone, nobody else asks it, so the first reply after the
// change tells what it holds; beside the service a reply already on its way may tell the former
// value, and a later one the new.
TEST(ConsoleCommands, ASettingIsJudgedByTheReplyThatCounts) {
    struct Case {
        const char* name;
        bool alone;
        std::vector<int> replies;
        int code;
        const char* said;
    };
    const Case cases[] = {
        {"alone, the new value", true, {6}, 0, "countdown set to 7 minutes on /dev/hidraw0\n"},
        {"alone, the former value first",
         true,
         {3, 6},
         1,
         "error: the watchdog at /dev/hidraw0 kept its countdown of 4 minutes\n"},
        {"service, the new value", false, {6}, 0, "countdown set to 7 minutes on /dev/hidraw0\n"},
        {"service, the former value on its way",
         false,
         {3, 6},
         0,
         "countdown set to 7 minutes on /dev/hidraw0\n"},
        {"service, the former value only",
         false,
         {3},
         1,
         "error: the watchdog at /dev/hidraw0 kept its countdown of 4 minutes\n"},
        {"alone, no reply", true, {}, 4, "error: the watchdog at /dev/hidraw0 did not answer\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedTarget target(c.alone);
        for (int index : c.replies) {
            target.replies.push_back(Countdown(index));
        }
        const CommandAnswer a = Carry(target, {"set", "countdown", "7"});
        EXPECT_EQ(a.exitCode, c.code);
        EXPECT_EQ(Said(a), c.said);
        ASSERT_TRUE(target.countdownSent);
        EXPECT_EQ(target.countdownSent->index, 6);
        EXPECT_EQ(target.asks, 1);
    }
}

// Each row of the options' table, on both sides: the value reaches the target as HG.ini keeps
// it, and the answer says how it takes effect once the write has ended.
TEST(ConsoleCommands, EveryOptionReachesItsKeyAndSaysHowItTakesEffect) {
    for (const bool alone : {true, false}) {
        for (const ConsoleOption& option : ConsoleOptions()) {
            const bool onOff = option.kind == ConsoleOption::Kind::OnOff;
            const QString value = onOff ? QStringLiteral("on") : QStringLiteral("5");
            SCOPED_TRACE(std::string(option.word) + (alone ? " alone" : " beside the service"));
            ScriptedTarget target(alone);
            const CommandAnswer a = Carry(target, {"set", option.word, value});
            EXPECT_EQ(a.exitCode, 0) << Said(a);
            ASSERT_EQ(target.options.size(), 1u);
            EXPECT_EQ(target.options[0].first, option.setting);
            EXPECT_EQ(target.options[0].second, onOff ? 1 : 3);
            EXPECT_EQ(Said(a), QStringLiteral("%1: %2 (saved in /etc/hangguard/HG.ini; %3)\n")
                                   .arg(QLatin1String(option.word),
                                        onOff ? QStringLiteral("on") : QStringLiteral("5 minutes"),
                                        target.side.optionTaken)
                                   .toStdString());
        }
    }
    ScriptedTarget refusedWrite(false);
    refusedWrite.writeError = QStringLiteral("Unable to write to /etc/hangguard/HG.ini");
    CommandAnswer a = Carry(refusedWrite, {"set", "reboot", "on"});
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_EQ(Said(a), "error: Unable to write to /etc/hangguard/HG.ini\n");

    ScriptedTarget refusedAtOnce(true);
    refusedAtOnce.refuseOption = QStringLiteral("Unable to write to /x/HG.ini");
    a = Carry(refusedAtOnce, {"set", "watch-adapters", "off"});
    EXPECT_EQ(a.exitCode, 1);
    EXPECT_EQ(Said(a), "error: Unable to write to /x/HG.ini\n");
}

// status alone asks the watchdog and waits for its list; beside the service it tells what the
// service holds, waiting only for a reply that is on its way. The resets read in ISO 8601.
TEST(ConsoleCommands, StatusAsksOrTellsAndListsTheResetsInIso8601) {
    const std::vector<ResetRecord> records{{24, 3, 5, 14, 7}, {26, 12, 31, 23, 59}};
    const std::string list = "resets: 2\n  2024-03-05T14:07\n  2026-12-31T23:59\n";
    {
        ScriptedTarget alone(true);
        alone.replies.push_back(Countdown(4));
        alone.records = records;
        const CommandAnswer a = Carry(alone, {"status"});
        EXPECT_EQ(a.exitCode, 0) << Said(a);
        EXPECT_EQ(alone.asks, 1);
        EXPECT_NE(Said(a).find("service: not running\n"), std::string::npos) << Said(a);
        EXPECT_NE(Said(a).find("  HID HANGGUARD (asked)\n"), std::string::npos) << Said(a);
        EXPECT_NE(Said(a).find(list), std::string::npos) << Said(a);
    }
    {
        ScriptedTarget service(false);
        service.view.reply = Countdown(4);
        service.view.resets = records;
        const CommandAnswer a = Carry(service, {"status"});
        EXPECT_EQ(a.exitCode, 0) << Said(a);
        EXPECT_EQ(service.asks, 0) << "the service's watchdog was asked again";
        EXPECT_NE(Said(a).find("service: running since 2027-01-04T09:30:00, pid 42\n"),
                  std::string::npos)
            << Said(a);
        EXPECT_NE(Said(a).find("  HID HANGGUARD (fed)\n"), std::string::npos) << Said(a);
        EXPECT_NE(Said(a).find(list), std::string::npos) << Said(a);
    }
}

TEST(ConsoleCommands, ClearingWaitsForTheWatchdogsWord) {
    for (const bool confirms : {true, false}) {
        ScriptedTarget target(false);
        target.confirmsClearing = confirms;
        const CommandAnswer a = Carry(target, {"clear-statistics"});
        EXPECT_EQ(target.clears, 1);
        EXPECT_EQ(a.exitCode, confirms ? 0 : 4);
        EXPECT_EQ(Said(a), confirms ? "reset list cleared on /dev/hidraw0\n"
                                    : "error: the watchdog at /dev/hidraw0 did not confirm the "
                                      "clearing\n");
    }
}

// What only a running service has is refused with the side's own reason; with no watchdog the
// device's commands fail alike, naming --device where it was given.
TEST(ConsoleCommands, WhatATargetLacksIsRefusedWithItsReason) {
    for (const bool alone : {true, false}) {
        ScriptedTarget target(alone);
        CommandAnswer a = Carry(target, {"hold", "30m"});
        EXPECT_EQ(a.exitCode, 1);
        EXPECT_EQ(Said(a), "error: " + target.side.noHold.toStdString() + "\n");
        a = Carry(target, {"reload"});
        EXPECT_EQ(a.exitCode, 1);
        EXPECT_EQ(Said(a), "error: " + target.side.noChecks.toStdString() + "\n");
    }
    ScriptedTarget none(true);
    none.view.nodes.clear();
    none.view.watchdogs.clear();
    none.side.onlyDevice = QStringLiteral("/dev/hidraw5");
    // The scan finds nothing.
    none.scanned = true;
    for (const QStringList& words :
         {QStringList{"set", "sound", "on"}, QStringList{"clear-statistics"}}) {
        const CommandAnswer a = Carry(none, words);
        EXPECT_EQ(a.exitCode, 3);
        EXPECT_EQ(Said(a), "error: no watchdog found at /dev/hidraw5\n");
    }
}

TEST(StatusReport, AResetIsToldFieldByFieldInIso8601) {
    struct Case {
        ResetRecord record;
        const char* told;
    };
    const Case cases[] = {
        {{24, 3, 5, 14, 7}, "2024-03-05T14:07"},
        {{0, 1, 1, 0, 0}, "2000-01-01T00:00"},
        {{255, 12, 31, 23, 59}, "2255-12-31T23:59"},
        // A record the watchdog mangled still says what it holds.
        {{24, 13, 0, 99, 60}, "2024-13-00T99:60"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResetTime(c.record).toStdString(), c.told);
    }
}

} // namespace
