#include "core/settings/IniFile.h"
#include "support/AppFixture.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {
// The settings share this one key name, so the section alone tells them apart.
const QString kKey = QStringLiteral("CheckboxVal");

// Opens the file anew on each call, so the answer comes from the disk and not from the form. The
// fallback -99 differs from the 0 and 1 the tests expect, so a missing key can't pass for an
// unticked box.
int Stored(AppFixture& app, const char* section) {
    return IniFile(app.IniPath()).ReadInteger(QString::fromUtf8(section), kKey, -99);
}
} // namespace

TEST(SettingsWriters, ClicksWriteTheNewStateAndSurviveARestart) {
    AppFixture app;
    app.Start();
    auto& ui = app.ui();
    ui.CheckBox1->click();
    EXPECT_EQ(Stored(app, "HG_hide"), 1);
    ui.CheckBox2->click();
    EXPECT_EQ(Stored(app, "HG_Win_load"), 1);
    ui.CheckBox44->click();
    EXPECT_EQ(Stored(app, "HG_COMMUNICATION"), 1);
    EXPECT_TRUE(app.state().KeepComputerOn());
    ui.CheckBox1->click();
    EXPECT_EQ(Stored(app, "HG_hide"), 0);

    AppFixture restarted;
    restarted.WriteIni(app.ReadIni());
    restarted.Start();
    EXPECT_FALSE(restarted.ui().CheckBox1->isChecked());
    EXPECT_TRUE(restarted.ui().CheckBox2->isChecked());
    EXPECT_TRUE(restarted.ui().CheckBox44->isChecked());
    EXPECT_TRUE(restarted.state().KeepComputerOn());
}

TEST(SettingsWriters, TheFirstWriteCreatesTheFileWithThatOneSection) {
    AppFixture app;
    app.Start();
    // Start() alone must not make the file, or the checks below would not show what the first
    // click writes.
    ASSERT_FALSE(QFileInfo::exists(app.IniPath()));
    app.ui().CheckBox1->click();
    const QByteArray content = app.ReadIni();
    EXPECT_TRUE(content.contains("[HG_hide]"));
    // Each section header has one opening bracket and the value has none, so one bracket means one
    // section.
    EXPECT_EQ(content.count('['), 1);
}

TEST(SettingsWriters, AForeignFileKeepsItsOtherLines) {
    AppFixture app;
    // The section and key differ in case from the names the program uses, and the lines end in CR
    // LF. The write has to find them all the same.
    const QByteArray foreign = "; written by hand\r\n[Other]\r\nKey = value\r\n\r\n"
                               "[hg_hide]\r\ncheckboxval = 0 ; old\r\n[Tail]\r\nx=1\r\n";
    app.WriteIni(foreign);
    app.Start();
    app.ui().CheckBox1->click();
    const QByteArray after = app.ReadIni();
    EXPECT_TRUE(
        after.startsWith("; written by hand\r\n[Other]\r\nKey = value\r\n\r\n[hg_hide]\r\n"));
    // A second section added at the end of the file, instead of a change in the existing one,
    // would fail here.
    EXPECT_TRUE(after.endsWith("[Tail]\r\nx=1\r\n"));
    EXPECT_EQ(Stored(app, "HG_hide"), 1);
}

TEST(SettingsWriters, AutorunIsWrittenBeforeTheSettingWithThePathCutTo255) {
    AppFixture app;
    // 5 + 300 = 305 characters, long enough for the cut to 255 to show. It is set before Start().
    app.ports.executablePath = QStringLiteral("/opt/") + QString(300, QLatin1Char('a'));
    app.Start();
    app.ui().CheckBox2->click();
    app.ui().CheckBox2->click();
    // The first click ticks and the second unticks, one call each. The assert stops the test
    // before calls is indexed out of range.
    ASSERT_EQ(app.autorun.calls.size(), 2u);
    EXPECT_EQ(app.autorun.calls[0].name, app.ports.executablePath.left(255));
    EXPECT_TRUE(app.autorun.calls[0].enable);
    EXPECT_FALSE(app.autorun.calls[1].enable);
}

TEST(SettingsWriters, ARefusedWriteShowsTheErrorOncePerClickAndKeepsGoing) {
    AppFixture app;
    app.Start();
    // A folder where the file should be: every write is refused, also for root.
    ASSERT_TRUE(QDir().mkpath(app.IniPath()));
    const QString expected =
        QStringLiteral("Unable to write to ") + app.dir.path() + QStringLiteral("//HG.ini.");
    app.ui().CheckBox44->click();
    ASSERT_EQ(app.dialogs.errors.size(), 1);
    EXPECT_EQ(app.dialogs.errors[0], expected);
    EXPECT_TRUE(app.state().KeepComputerOn()) << "the change before the write stays";

    app.ui().CheckBox2->click();
    EXPECT_EQ(app.dialogs.errors.size(), 2);
    EXPECT_EQ(app.autorun.calls.size(), 1u) << "the autorun entry changed all the same";
    EXPECT_TRUE(app.ui().CheckBox2->isChecked());

    // The program goes on: the heartbeat still carries the changed flag.
    const int dog = app.PlugAndAnnounce();
    app.Tick();
    EXPECT_EQ(app.Commands(dog).back(), (std::vector<int>{19, 47, 20, 20, 24, 3, 15, 10, 42}));
    EXPECT_TRUE(QFileInfo(app.IniPath()).isDir());
}

TEST(SettingsReads, StoredTextsAndNumbersReachTheControls) {
    // 8 is still a valid choice, while 9 and -1 leave the combo box with nothing selected (-1 in
    // Qt). 0x3 is read as hexadecimal 3, and without the key the index is 0. The date decides the
    // text: with "отсутствует" the stored count 3 is not shown, with "вчера" it is.
    struct Case {
        const char* file;
        int comboIndex;
        const char* staticText3;
    } cases[] = {
        {"[CH_RESTART_ACTION_DEFINITION]\nCheckboxVal=9\n", -1, "Последняя запись отсутствует"},
        {"[CH_RESTART_ACTION_DEFINITION]\nCheckboxVal=-1\n", -1, "Последняя запись отсутствует"},
        {"[CH_RESTART_ACTION_DEFINITION]\nCheckboxVal=0x3\n", 3, "Последняя запись отсутствует"},
        {"[ch_restart_action_definition]\n  CHECKBOXVAL  =  8  \n", 8,
         "Последняя запись отсутствует"},
        {"[Video_card]\nCheckboxVal=3\n[Video_card_Date]\nCheckboxVal=отсутствует\n", 0,
         "Последняя запись отсутствует"},
        {"[Video_card]\nCheckboxVal=3\n[Video_card_Date]\nCheckboxVal=вчера\n", 0,
         "Последняя запись вчера  видеоадаптеры = 3"},
    };
    for (const auto& c : cases) {
        AppFixture app;
        app.WriteIni(QByteArray(c.file));
        app.Start();
        EXPECT_EQ(app.ui().ComboBox3->currentIndex(), c.comboIndex) << c.file;
        EXPECT_EQ(app.ui().StaticText3->text(), QString::fromUtf8(c.staticText3)) << c.file;
    }
}

TEST(SettingsReads, AWindowsFileInCodePage1251ReadsRight) {
    AppFixture app;
    // "отсутствует" in code page 1251.
    app.WriteIni("[Video_card]\r\nCheckboxVal=2\r\n[Video_card_Date]\r\nCheckboxVal="
                 "\xee\xf2\xf1\xf3\xf2\xf1\xf2\xe2\xf3\xe5\xf2\r\n");
    app.Start();
    EXPECT_EQ(app.state().SavedAdapterDate(), QStringLiteral("отсутствует"));
    EXPECT_EQ(app.ui().StaticText3->text(), QStringLiteral("Последняя запись отсутствует"));
}

TEST(SettingsStart, RemovesOnlyItsOwnOldTemporaryFiles) {
    // A file goes only when the name, kind and age all fit: six characters after "hangguard-", a
    // regular file, and old enough. 120 seconds is old enough and 10 is not; five characters
    // ("AbC4E") are not a match.
    struct Entry {
        const char* name;
        enum Kind { File, Folder, Link } kind;
        int ageSeconds;
        bool removed;
    } entries[] = {
        // Ours: a save killed before its rename, and one running now in another session.
        {".HG.ini.hangguard-AbC4Ef", Entry::File, 7200, true},
        {".HG.ini.hangguard-XYZabc", Entry::File, 120, true},
        {".HG.ini.hangguard-QwErTy", Entry::File, 10, false},
        // What an admin or a package manager leaves, and another writer's temporary names.
        {"HG.ini.backup", Entry::File, 7200, false},
        {"HG.ini.rpmnew", Entry::File, 7200, false},
        {"HG.ini.orig", Entry::File, 7200, false},
        {"HG.ini.AbCdEf", Entry::File, 7200, false},
        {"HG.ini.bak", Entry::File, 120, false},
        {"hg.ini.AbCdEf", Entry::File, 120, false},
        {".HG.ini.hangguard-AbC4E", Entry::File, 7200, false},
        {".Other.ini.hangguard-AbC4Ef", Entry::File, 7200, false},
        {".HG.ini.hangguard-ZzZzZz", Entry::Folder, 7200, false},
        {".HG.ini.hangguard-LnKlnK", Entry::Link, 7200, false},
    };
    AppFixture app;
    const QByteArray stored = "[HG_hide]\nCheckboxVal=1\n";
    app.WriteIni(stored);
    // The link's target lies in a folder of its own, so the check at the end can tell whether the
    // cleanup followed the link.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (const Entry& e : entries) {
        const QString path = app.dir.filePath(QString::fromLatin1(e.name));
        if (e.kind == Entry::Folder) {
            ASSERT_TRUE(QDir().mkdir(path));
        } else if (e.kind == Entry::Link) {
            ASSERT_TRUE(QFile::link(target, path));
        } else {
            // f is closed at the end of this block, before the times are set; a later flush would
            // make the file look new again.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(stored);
        }
        // Access time first, then modification time, both moved back by the age.
        // AT_SYMLINK_NOFOLLOW ages the link itself; otherwise it would stay new and be kept for
        // its age, not for being a link.
        timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= e.ageSeconds;
        times[1] = times[0];
        ASSERT_EQ(
            utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
            << e.name;
    }
    app.Start();
    for (const Entry& e : entries) {
        const QFileInfo left(app.dir.filePath(QString::fromLatin1(e.name)));
        // exists() follows links, so a link whose target is gone would count as removed without
        // isSymLink().
        EXPECT_EQ(!left.exists() && !left.isSymLink(), e.removed) << e.name;
    }
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(app.ReadIni(), stored);
    EXPECT_TRUE(app.ui().CheckBox1->isChecked());
}

namespace {

// Takes the right to read any file from this thread while alive, so that root meets a file's
// permission bits as any user does.
class NoReadOverride {
public:
    NoReadOverride() {
        ok_ = syscall(SYS_capget, &header_, saved_) == 0;
        __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
        // Both capabilities lie in the first 32-bit word. Only the effective set is cleared: the
        // permitted set keeps them, which lets the destructor raise them again. For a user without
        // them this changes nothing.
        less[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ok_ = ok_ && syscall(SYS_capset, &header_, less) == 0;
    }
    ~NoReadOverride() {
        // After a failed capget saved_ would still be all zeros, and setting that would drop every
        // capability.
        if (ok_)
            syscall(SYS_capset, &header_, saved_);
    }
    bool ok() const { return ok_; }

private:
    // Process id 0 means the calling thread, so the object must be destroyed on the thread that
    // made it. Version 3 of the interface takes two data structs, hence the arrays of two.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
};

} // namespace

// HG.ini there but not readable: the defaults are used, and the log says once why.
TEST(SettingsStart, AnUnreadableFileIsSaidOnceWithTheReason) {
    struct Case {
        const char* what;
        const char* reason;
    } cases[] = {
        {"no right to read it", "Permission denied"},
        {"a folder", "not a regular file"},
        {"a link to nothing", "a symbolic link to nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppFixture app;
        const QString path = app.IniPath();
        const QByteArray stored = "[HG_hide]\nCheckboxVal=1\n";
        // Compares pointers, not texts: c refers to an element of cases. A new case needs a reason
        // text of its own, as equal literals may share one address.
        if (c.reason == cases[0].reason) {
            app.WriteIni(stored);
            ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0), 0);
        } else if (c.reason == cases[1].reason) {
            ASSERT_TRUE(QDir().mkdir(path));
        } else {
            ASSERT_TRUE(QFile::link(app.dir.filePath(QStringLiteral("gone")), path));
        }
        LogCapture log;
        {
            // Limited to the start, so the rights are back before the fixture's folder is cleaned
            // up.
            NoReadOverride asAnyUser;
            ASSERT_TRUE(asAnyUser.ok()) << std::strerror(errno);
            app.Start();
        }
        EXPECT_EQ(log.Count(QStringLiteral("hangguard.settings"),
                            {app.dir.path(), QStringLiteral("/HG.ini exists but can't be read"),
                             QString::fromLatin1(c.reason)}),
                  1);
        EXPECT_FALSE(app.ui().CheckBox1->isChecked()) << "the default";
    }
    // No file at all is a first start, nothing to say.
    AppFixture fresh;
    // A check that follows links reports a link to nothing as absent too, so the program has to
    // tell that case from this one.
    LogCapture log;
    fresh.Start();
    EXPECT_EQ(log.Count(QStringLiteral("hangguard.settings"), {QStringLiteral("can't be read")}),
              0);
}
