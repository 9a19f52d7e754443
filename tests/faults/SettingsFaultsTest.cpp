// The program starting on a settings file it can't use, and writing settings where the system
// refuses: it starts with the defaults, shows the refusal, and keeps talking to the watchdog.
// Runs in a mount namespace of its own (made in main) for the read-only and full folders.
#include "support/AppFixture.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

bool gOwnMounts = false;

// The device is served as usual: both requests, then heartbeats only (one at least: the test's
// tick; the program's own timer may have ticked as well, as often as the machine's speed had it).
::testing::AssertionResult ServedAsUsual(const std::vector<std::vector<int>>& commands) {
    if (commands.size() < 3) {
        return ::testing::AssertionFailure() << commands.size() << " commands";
    }
    const auto starts = [](const std::vector<int>& c, int a, int b) {
        return c.size() >= 2 && c[0] == a && c[1] == b;
    };
    if (!starts(commands[0], 90, 95) || !starts(commands[1], 100, 105)) {
        return ::testing::AssertionFailure() << "the requests did not come first";
    }
    for (size_t i = 2; i < commands.size(); ++i) {
        if (!starts(commands[i], 19, 47)) {
            return ::testing::AssertionFailure() << "command " << i << " is no heartbeat";
        }
    }
    return ::testing::AssertionSuccess();
}

QByteArray Garbage(size_t n) {
    std::mt19937 random(12345);
    QByteArray b(qsizetype(n), '\0');
    for (auto& c : b) {
        c = char(random());
    }
    return b;
}

QByteArray TenMegabytes() {
    QByteArray b;
    b.reserve(10 << 20);
    for (int i = 0; b.size() < (10 << 20); ++i) {
        b += "[Section" + QByteArray::number(i % 5000) + "]\nCheckboxVal=" + QByteArray::number(i) +
             "\n";
    }
    return b;
}

struct BadFile {
    const char* name;
    std::function<void(const QString& path)> make;
};

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class UnusableSettingsFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(UnusableSettingsFile, StartsWithTheDefaults) {
    AppFixture app;
    GetParam().make(app.IniPath());
    const int dog = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    auto& ui = app.ui();
    EXPECT_TRUE(app.main->isVisible());
    EXPECT_FALSE(ui.CheckBox1->isChecked());
    EXPECT_FALSE(ui.CheckBox2->isChecked());
    EXPECT_FALSE(ui.CheckBox44->isChecked());
    EXPECT_FALSE(ui.CheckBox5->isChecked());
    EXPECT_FALSE(ui.CheckBox7->isChecked());
    EXPECT_EQ(ui.StaticText3->text(), QStringLiteral("Последняя запись отсутствует"));
    EXPECT_TRUE(app.dialogs.errors.isEmpty()) << app.dialogs.errors.join("; ").toStdString();
    app.Tick();
    EXPECT_TRUE(ServedAsUsual(app.Commands(dog)));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnusableSettingsFile,
    ::testing::Values(BadFile{"Directory", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }},
                      BadFile{"Empty", [](const QString& p) { Write(p, {}); }},
                      BadFile{"BinaryGarbage",
                              [](const QString& p) { Write(p, Garbage(64 << 10)); }},
                      BadFile{"TenMegabytes", [](const QString& p) { Write(p, TenMegabytes()); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder of its own for the settings, on a small tmpfs.
class RefusingFolder {
public:
    explicit RefusingFolder(const QString& at) : path_(at) {
        const QByteArray p = at.toLocal8Bit();
        ok_ = mount("hg-faults", p.constData(), "tmpfs", 0, "size=64k,mode=0700") == 0;
    }
    ~RefusingFolder() {
        if (ok_) {
            umount2(path_.toLocal8Bit().constData(), MNT_DETACH);
        }
    }
    bool ok() const { return ok_; }
    bool MakeReadOnly() {
        return mount(nullptr, path_.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY,
                     "size=64k") == 0;
    }
    // Fills the file system up: the next write of any size fails with ENOSPC.
    bool Fill() {
        QFile filler(path_ + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            return false;
        }
        const QByteArray block(512, 'x');
        while (filler.write(block) == block.size()) {
        }
        while (filler.write("x", 1) == 1) {
        }
        return true;
    }

private:
    QString path_;
    bool ok_ = false;
};

struct Refusal {
    const char* name;
    bool (RefusingFolder::*make)();
};

class RefusedWrite : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusedWrite, ShowsTheRefusalKeepsTheFileAndKeepsServingTheDevice) {
    if (!gOwnMounts) {
        GTEST_SKIP() << "no mount namespace of our own (needs root)";
    }
    AppFixture app;
    RefusingFolder folder(app.dir.path());
    ASSERT_TRUE(folder.ok()) << std::strerror(errno);
    const QByteArray old = "[HG_hide]\nCheckboxVal=0\n";
    app.WriteIni(old);
    ASSERT_TRUE((folder.*GetParam().make)()) << std::strerror(errno);
    const int dog = app.hid.Plug(QStringLiteral("HID HANGGUARD"));
    app.Start();
    ASSERT_TRUE(app.dialogs.errors.isEmpty());

    app.ui().CheckBox1->click(); // the user asks for a start hidden in the tray: a write
    ASSERT_EQ(app.dialogs.errors.size(), 1);
    EXPECT_TRUE(app.dialogs.errors[0].startsWith(QStringLiteral("Unable to write to ")))
        << app.dialogs.errors[0].toStdString();
    EXPECT_EQ(app.ReadIni(), old);
    QStringList left = QDir(app.dir.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort(); // no temporary file left behind
    EXPECT_TRUE(left == QStringList{"HG.ini"} || left == (QStringList{"HG.ini", "filler"}))
        << left.join(", ").toStdString();
    app.Tick();
    EXPECT_TRUE(ServedAsUsual(app.Commands(dog)));
}

INSTANTIATE_TEST_SUITE_P(Faults, RefusedWrite,
                         ::testing::Values(Refusal{"ReadOnlyFolder", &RefusingFolder::MakeReadOnly},
                                           Refusal{"FullDisk", &RefusingFolder::Fill}),
                         [](const auto& info) { return std::string(info.param.name); });

// A click back to the value the file holds changes no byte, yet in a read-only place it is
// refused like the click before it.
TEST(RefusedWriteOfTheStoredValue, ShowsTheRefusalOncePerClick) {
    if (!gOwnMounts) {
        GTEST_SKIP() << "no mount namespace of our own (needs root)";
    }
    AppFixture app;
    RefusingFolder folder(app.dir.path());
    ASSERT_TRUE(folder.ok()) << std::strerror(errno);
    const QByteArray old = "[HG_hide]\nCheckboxVal=0\n[HG_Win_load]\nCheckboxVal=0\n";
    app.WriteIni(old);
    ASSERT_TRUE(folder.MakeReadOnly()) << std::strerror(errno);
    app.Start();
    ASSERT_TRUE(app.dialogs.errors.isEmpty());
    const QString refusal =
        QStringLiteral("Unable to write to ") + app.state().SettingsPath() + QStringLiteral(".");

    QAbstractButton* const boxes[] = {app.ui().CheckBox1, app.ui().CheckBox2};
    int clicks = 0;
    for (QAbstractButton* box : boxes) {
        for (int i = 0; i < 2; ++i) { // to the other value, then back to the stored one
            box->click();
            ++clicks;
            ASSERT_EQ(app.dialogs.errors.size(), clicks) << box->objectName().toStdString();
            EXPECT_EQ(app.dialogs.errors.back(), refusal);
        }
    }
    EXPECT_EQ(app.ReadIni(), old);
}

} // namespace

std::optional<int> BeforeTests(int& /*argc*/, char** /*argv*/) {
    // Before any thread: mounts made by the tests stay inside this process.
    gOwnMounts = unshare(CLONE_NEWNS) == 0 &&
                 mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return std::nullopt;
}
