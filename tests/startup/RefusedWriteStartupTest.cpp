// The program start in a folder that refuses writes, with the keep-on flag stored as true: the
// start-up write-back fails and its error box comes up. After the box the window must be shown
// (unless the hidden start ran), and a request to end made while the box is open must end the
// program. Runs in a mount namespace of its own (made in main) for the read-only folder.
#include "window/Program.h"
#include "support/AppFixture.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QMenu>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace {

bool gOwnMounts = false;

// The folder bound read-only onto itself for as long as the object lives.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& at) : path_(at.toLocal8Bit()) {
        bound_ = mount(path_.constData(), path_.constData(), nullptr, MS_BIND, nullptr) == 0;
        ok_ = bound_ && mount(nullptr, path_.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                              nullptr) == 0;
    }
    ~ReadOnlyFolder() {
        if (bound_) {
            umount2(path_.constData(), MNT_DETACH);
        }
    }
    bool ok() const { return ok_; }

private:
    QByteArray path_;
    bool bound_ = false;
    bool ok_ = false;
};

TMainForm* TheMainForm() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<TMainForm*>(w)) {
            return form;
        }
    }
    return nullptr;
}

// RunProgram on the fixture's fakes, recording what the start did.
struct StartRun {
    bool loopRun = false;
    bool shownAtLoopStart = false;
    int enumerationsAtLoopStart = -1;
    int quits = 0;

    void Start(AppFixture& app) {
        ProgramHooks hooks;
        hooks.acquireSingleInstance = [] { return true; };
        hooks.dialogs = &app.dialogs;
        hooks.makePorts = [&] { return &app.ports; };
        hooks.quitLoop = [this] { ++quits; };
        hooks.runLoop = [&] {
            loopRun = true;
            TMainForm* form = TheMainForm();
            shownAtLoopStart = form != nullptr && form->isVisible();
            QCoreApplication::processEvents();
            enumerationsAtLoopStart = app.hid.enumerations;
            return 0;
        };
        EXPECT_EQ(RunProgram(hooks), 0);
    }
};

struct ShowCase {
    const char* name;
    QByteArray ini;
    bool refuse;
    bool trayAvailable;
    bool shown;
};

class StartUpVisibility : public ::testing::TestWithParam<ShowCase> {};

TEST_P(StartUpVisibility, TheLoopStartShowsTheWindowUnlessTheHiddenStartRan) {
    const ShowCase& c = GetParam();
    if (c.refuse && !gOwnMounts) {
        GTEST_SKIP() << "no mount namespace of our own (needs root)";
    }
    AppFixture app;
    app.tray.available = c.trayAvailable;
    app.WriteIni(c.ini);
    std::unique_ptr<ReadOnlyFolder> folder;
    if (c.refuse) {
        folder = std::make_unique<ReadOnlyFolder>(app.dir.path());
        ASSERT_TRUE(folder->ok()) << std::strerror(errno);
    }
    StartRun run;
    run.Start(app);
    if (c.refuse) {
        ASSERT_EQ(app.dialogs.errors.size(), 1);
        EXPECT_TRUE(app.dialogs.errors[0].startsWith(QStringLiteral("Unable to write to ")))
            << app.dialogs.errors[0].toStdString();
    } else {
        EXPECT_TRUE(app.dialogs.errors.isEmpty());
    }
    EXPECT_EQ(app.ReadIni(), c.ini);
    ASSERT_TRUE(run.loopRun);
    EXPECT_EQ(run.shownAtLoopStart, c.shown);
    EXPECT_EQ(run.enumerationsAtLoopStart, 1) << "devices are looked for after the box";
    EXPECT_EQ(run.quits, 0);
}

const QByteArray kKeepOnTrue = "[HG_COMMUNICATION]\nCheckboxVal=2\n";
const QByteArray kHiddenAndKeepOn = "[HG_hide]\nCheckboxVal=1\n[HG_COMMUNICATION]\nCheckboxVal=2\n";

INSTANTIATE_TEST_SUITE_P(
    StartUp, StartUpVisibility,
    ::testing::Values(
        ShowCase{"RefusedWithTray", kKeepOnTrue, true, true, true},
        ShowCase{"RefusedWithoutTray", kKeepOnTrue, true, false, true},
        // The write fails before the hidden start is reached, so the window still comes.
        ShowCase{"RefusedBeforeTheHiddenStart", kHiddenAndKeepOn, true, true, true},
        ShowCase{"HiddenStartWritable", "[HG_hide]\nCheckboxVal=1\n", false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndCase {
    const char* name;
    // Done while the start-up error box is open.
    std::function<void(AppFixture&)> request;
    bool answer;
    bool ends;
    int releases;
    const char* question;
};

class RequestDuringTheStartUpBox : public ::testing::TestWithParam<EndCase> {};

TEST_P(RequestDuringTheStartUpBox, EndsTheProgramByTheUsualRules) {
    if (!gOwnMounts) {
        GTEST_SKIP() << "no mount namespace of our own (needs root)";
    }
    const EndCase& c = GetParam();
    AppFixture app;
    app.WriteIni(kKeepOnTrue);
    ReadOnlyFolder folder(app.dir.path());
    ASSERT_TRUE(folder.ok()) << std::strerror(errno);
    app.dialogs.answer = c.answer;
    bool requested = false;
    bool timerStopped = false;
    app.dialogs.whileErrorOpen = [&] {
        requested = true;
        c.request(app);
        TMainForm* form = TheMainForm();
        timerStopped =
            form != nullptr && !CoreTestAccess::Device(form->core).SchedulerTimer().isActive();
    };
    StartRun run;
    run.Start(app);
    ASSERT_TRUE(requested);
    ASSERT_EQ(app.dialogs.errors.size(), 1);
    EXPECT_EQ(run.quits, c.ends ? 1 : 0) << "the terminate request reaches the loop";
    EXPECT_EQ(timerStopped, c.ends) << "no tick after the terminate request";
    EXPECT_EQ(run.loopRun, !c.ends);
    if (!c.ends) {
        EXPECT_TRUE(run.shownAtLoopStart);
    }
    EXPECT_EQ(app.sessionEnd.releases, c.releases);
    if (c.question != nullptr) {
        ASSERT_EQ(app.dialogs.questions.size(), 1u);
        EXPECT_EQ(app.dialogs.questions[0].text, QString::fromUtf8(c.question));
    } else {
        EXPECT_TRUE(app.dialogs.questions.empty());
    }
    EXPECT_TRUE(app.hid.writes.empty()) << "no device was ready: no notice";
}

void TrayClose(AppFixture& app) {
    ASSERT_NE(app.tray.menu, nullptr);
    for (QAction* a : app.tray.menu->actions()) {
        if (a->objectName() == QStringLiteral("N6")) { // "Закрыть программу"
            a->trigger();
            return;
        }
    }
    FAIL() << "no N6 in the tray menu";
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, RequestDuringTheStartUpBox,
    ::testing::Values(
        // SIGTERM, logind's PrepareForShutdown and the session manager all raise the session end.
        EndCase{"SessionEnd", [](AppFixture& app) { app.sessionEnd.End(); }, true, true, 1,
                nullptr},
        EndCase{"TrayCloseYes", TrayClose, true, true, 0, "Закрыть программу?"},
        EndCase{"TrayCloseNo", TrayClose, false, false, 0, "Закрыть программу?"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

std::optional<int> BeforeTests(int& /*argc*/, char** /*argv*/) {
    // Before any thread: mounts made by the tests stay inside this process.
    gOwnMounts = unshare(CLONE_NEWNS) == 0 &&
                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return std::nullopt;
}
