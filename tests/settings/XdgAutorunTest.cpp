#include "platform/linux/session/XdgAutorun.h"
#include "settings/TempFolder.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <optional>
#include <sys/stat.h>

namespace {

// ---- a reader of desktop entries, written from the Desktop Entry rules ----------------------

// A string value of the key file format; nothing on an unknown escape.
std::optional<QString> UnescapeString(QStringView v) {
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] != u'\\') {
            out += v[i];
            continue;
        }
        if (++i == v.size())
            return std::nullopt;
        switch (v[i].unicode()) {
        case u's':
            out += u' ';
            break;
        case u'n':
            out += u'\n';
            break;
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'\\':
            out += u'\\';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The arguments of an Exec value (already unescaped as a string); nothing when the value breaks
// the quoting rules or holds a field code.
std::optional<QStringList> ParseExec(QStringView exec) {
    const QString reserved = QStringLiteral("\"'\\><~|&;$*?#()`\n");
    QStringList args;
    QString arg;
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == u'%') {
            if (i + 1 < exec.size() && exec[i + 1] == u'%') {
                arg += u'%';
                inArg = true;
                ++i;
                continue;
            }
            return std::nullopt;
        }
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'`' || c == u'$') {
                return std::nullopt; // must be escaped inside quotes
            } else if (c == u'\\') {
                if (++i == exec.size())
                    return std::nullopt;
                const QChar e = exec[i];
                if (e != u'"' && e != u'`' && e != u'$' && e != u'\\')
                    return std::nullopt;
                arg += e;
            } else {
                arg += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t') {
            if (inArg)
                args << arg;
            arg.clear();
            inArg = false;
        } else if (c == u'"') {
            quoted = true;
            inArg = true;
        } else if (reserved.contains(c)) {
            return std::nullopt;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArg)
        args << arg;
    return args;
}

// The keys of the [Desktop Entry] group, raw (not unescaped); each key must appear once.
std::optional<QMap<QString, QString>> EntryKeys(const QByteArray& text) {
    QMap<QString, QString> keys;
    const QStringList lines = QString::fromUtf8(text).split(u'\n');
    if (lines.isEmpty() || lines[0] != "[Desktop Entry]" || !lines.last().isEmpty())
        return std::nullopt;
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const qsizetype eq = lines[i].indexOf(u'=');
        if (eq <= 0 || keys.contains(lines[i].left(eq)))
            return std::nullopt;
        keys.insert(lines[i].left(eq), lines[i].mid(eq + 1));
    }
    return keys;
}

std::optional<QStringList> ExecArguments(const QString& entryPath) {
    const auto keys = EntryKeys(ReadBytes(entryPath));
    if (!keys || !keys->contains("Exec"))
        return std::nullopt;
    const auto exec = UnescapeString(keys->value("Exec"));
    if (!exec)
        return std::nullopt;
    return ParseExec(*exec);
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden,
                                  QDir::Name);
}

QStringList HostilePaths() {
    return {
        "/opt/HangGuard/hangguard",
        "/home/user/Hang Guard/hang guard",
        "/tmp/a\"b\"c",
        "/tmp/`touch pwned`",
        "/tmp/$(touch pwned)",
        "/tmp/$HOME/${PATH}",
        "/tmp/%u %F %% %",
        "/tmp/back\\slash\\\\double\\",
        "/tmp/new\nline",
        "/tmp/tab\tcr\rend",
        "/tmp/it's; rm -rf ~ | cat & echo > x < y * ? # ( ) ~",
        " /tmp/leading blank",
        "/tmp/trailing blank ",
        "/tmp/\\\"\\$\\`\\%",
        "/путь/к/программе",
        "/" + QString(299, u'x'),
    };
}

// ---- the entry itself ---------------------------------------------------------------------

TEST(XdgAutorun, HostilePathsRoundTripThroughExec) {
    TempFolder dir;
    for (const QString& path : HostilePaths()) {
        SCOPED_TRACE(path.toStdString());
        const QString name = path.left(255);
        XdgAutorun autorun(path, dir.Path());
        autorun.SetAutorun(name, true);
        const QString entry = autorun.EntryPath(name);
        ASSERT_TRUE(QFileInfo::exists(entry));
        EXPECT_TRUE(QRegularExpression("^hangguard-[0-9a-f]{32}\\.desktop$")
                        .match(QFileInfo(entry).fileName())
                        .hasMatch());
        const auto keys = EntryKeys(ReadBytes(entry));
        ASSERT_TRUE(keys) << ReadBytes(entry).constData();
        EXPECT_EQ(keys->value("Type"), "Application");
        EXPECT_EQ(keys->value("Name"), "HangGuard");
        EXPECT_EQ(UnescapeString(keys->value("X-HangGuard-Name")), name);
        EXPECT_EQ(ExecArguments(entry), QStringList{path});
        // TryExec is a plain string: the path itself once unescaped, no Exec quoting.
        EXPECT_EQ(UnescapeString(keys->value("TryExec")), path);
        EXPECT_EQ(keys->value("Icon"), "hangguard");
        autorun.SetAutorun(name, false);
        EXPECT_FALSE(QFileInfo::exists(entry));
    }
}

// The desktop's own validator accepts the entry as written, whatever the path holds.
TEST(XdgAutorun, EntryPassesDesktopFileValidate) {
    const QString validate = QStandardPaths::findExecutable("desktop-file-validate");
    if (validate.isEmpty())
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    TempFolder dir;
    for (const QString& path : HostilePaths()) {
        SCOPED_TRACE(path.toStdString());
        XdgAutorun autorun(path, dir.Path());
        autorun.SetAutorun(path.left(255), true);
        const QString entry = autorun.EntryPath(path.left(255));
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(validate, {entry});
        ASSERT_TRUE(run.waitForFinished(30000));
        EXPECT_EQ(run.exitCode(), 0) << run.readAll().constData() << ReadBytes(entry).constData();
        // It also warns without failing: a clean entry prints nothing.
        EXPECT_EQ(run.readAll(), QByteArray()) << ReadBytes(entry).constData();
        autorun.SetAutorun(path.left(255), false);
    }
}

TEST(XdgAutorun, TickCreatesAndUntickRemovesOnlyThatEntry) {
    TempFolder dir;
    const QString folder = dir.File("config/autostart"); // made by the first tick
    const QString exe = "/opt/hg/hangguard";
    XdgAutorun autorun(exe, folder);
    autorun.SetAutorun(exe, true);
    const QString entry = autorun.EntryPath(exe);
    ASSERT_TRUE(QFileInfo::exists(entry));
    EXPECT_EQ(ExecArguments(entry), QStringList{exe});

    // Entries of other programs and of another copy of this one.
    WriteBytes(folder + "/other.desktop", "[Desktop Entry]\nType=Application\nExec=other\n");
    XdgAutorun("/elsewhere/hangguard", folder).SetAutorun("/elsewhere/hangguard", true);
    const QStringList before = Entries(folder);
    ASSERT_EQ(before.size(), 3);

    autorun.SetAutorun(exe, true); // ticking again changes nothing
    EXPECT_EQ(Entries(folder), before);
    EXPECT_EQ(ExecArguments(entry), QStringList{exe});

    autorun.SetAutorun(exe, false);
    QStringList after = before;
    after.removeOne(QFileInfo(entry).fileName());
    EXPECT_EQ(Entries(folder), after);
    autorun.SetAutorun(exe, false); // nothing left to remove: no error
    EXPECT_EQ(Entries(folder), after);
}

TEST(XdgAutorun, MovedExecutableLeavesTheOldEntry) {
    TempFolder dir;
    const QString oldExe = "/opt/old/hangguard";
    const QString newExe = "/opt/new/hangguard";
    XdgAutorun(oldExe, dir.Path()).SetAutorun(oldExe, true);
    const QString oldEntry = XdgAutorun(oldExe, dir.Path()).EntryPath(oldExe);
    const QByteArray oldText = ReadBytes(oldEntry);

    XdgAutorun moved(newExe, dir.Path());
    moved.SetAutorun(newExe, false);
    EXPECT_EQ(Entries(dir.Path()), QStringList{QFileInfo(oldEntry).fileName()});
    EXPECT_EQ(ReadBytes(oldEntry), oldText);

    moved.SetAutorun(newExe, true);
    EXPECT_EQ(Entries(dir.Path()).size(), 2);
    EXPECT_EQ(ExecArguments(moved.EntryPath(newExe)), QStringList{newExe});
    EXPECT_EQ(ExecArguments(oldEntry), QStringList{oldExe});
}

TEST(XdgAutorun, LongPathNamesTheEntryByItsFirst255Characters) {
    TempFolder dir;
    const QString exe = "/opt/" + QString(295, u'p');
    ASSERT_EQ(exe.size(), 300);
    const QString name = exe.left(255);
    XdgAutorun autorun(exe, dir.Path());
    autorun.SetAutorun(name, true);
    const QString entry = autorun.EntryPath(name);
    ASSERT_EQ(Entries(dir.Path()), QStringList{QFileInfo(entry).fileName()});
    EXPECT_EQ(ExecArguments(entry), QStringList{exe});
    // Another path with the same first 255 characters has the same entry, as with the value
    // name it stands for.
    EXPECT_EQ(XdgAutorun::EntryFileName(name),
              XdgAutorun::EntryFileName((exe.left(255) + "other").left(255)));
    EXPECT_NE(XdgAutorun::EntryFileName(name), XdgAutorun::EntryFileName(exe));
}

TEST(XdgAutorun, EntryNameIsStableAcrossVersions) {
    // An entry made by an older build must still be found to be removed: the name is pinned.
    // sha256("/usr/bin/hangguard") starts with these 16 bytes.
    EXPECT_EQ(XdgAutorun::EntryFileName("/usr/bin/hangguard"),
              "hangguard-724d4a03221e60740149ad2878e47d87.desktop");
}

TEST(XdgAutorun, FolderFollowsTheBaseDirectoryRules) {
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", "/home/tester");
    const struct {
        std::optional<QByteArray> config;
        QString folder;
    } cases[] = {
        {QByteArray("/cfg"), "/cfg/autostart"},
        {{}, "/home/tester/.config/autostart"},
        {QByteArray(""), "/home/tester/.config/autostart"},
        {QByteArray("relative/cfg"), "/home/tester/.config/autostart"},
    };
    for (const auto& c : cases) {
        if (c.config)
            qputenv("XDG_CONFIG_HOME", *c.config);
        else
            qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(XdgAutorun::DefaultFolder(), c.folder);
        EXPECT_EQ(XdgAutorun("/x").Folder(), c.folder);
    }
    qputenv("HOME", oldHome);
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

TEST(XdgAutorun, ErrorsAreSwallowed) {
    TempFolder dir;
    // The autostart folder can't be made: a file stands in its place.
    WriteBytes(dir.File("autostart"), "not a folder");
    XdgAutorun blocked("/opt/hg/hangguard", dir.File("autostart"));
    blocked.SetAutorun("/opt/hg/hangguard", true);
    blocked.SetAutorun("/opt/hg/hangguard", false);
    EXPECT_EQ(ReadBytes(dir.File("autostart")), "not a folder");

    // The entry's place is taken by a folder.
    XdgAutorun autorun("/opt/hg/hangguard", dir.File("auto2"));
    ASSERT_TRUE(QDir().mkpath(autorun.EntryPath("/opt/hg/hangguard")));
    autorun.SetAutorun("/opt/hg/hangguard", true);
    autorun.SetAutorun("/opt/hg/hangguard", false);
    EXPECT_TRUE(QFileInfo(autorun.EntryPath("/opt/hg/hangguard")).isDir());
}

// ---- the entry as a desktop launches it ---------------------------------------------------

// GLib's launcher runs the entry; the program at the hostile path records its argv. GLib also
// looks the program up by TryExec and refuses the entry when that names nothing. GLib's own
// check that the program exists does not undo "%%", so paths with "%" are left to the parser
// test above.
TEST(XdgAutorun, DesktopLauncherRunsExactlyTheProgram) {
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty())
        GTEST_SKIP() << "gio (libglib2.0-bin) is not installed";
    TempFolder dir;
    // The launch runs in the test folder, where a "touch pwned" would land.
    const QString out = dir.File("argv");
    int launched = 0;
    for (const QString& hostile : HostilePaths()) {
        if (hostile.contains(u'%') || hostile.startsWith(u' ') || hostile.size() > 200)
            continue;
        SCOPED_TRACE(hostile.toStdString());
        // The program lives at the hostile path, made relative to the test folder.
        const QString exe = dir.Path() + "/bin" + hostile;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(exe).path()));
        WriteBytes(exe, "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > \"$HG_ARGV_OUT.tmp\"\n"
                        "mv \"$HG_ARGV_OUT.tmp\" \"$HG_ARGV_OUT\"\n");
        ASSERT_EQ(chmod(exe.toLocal8Bit().constData(), 0755), 0);
        QFile::remove(out);

        XdgAutorun autorun(exe, dir.File("autostart"));
        autorun.SetAutorun(exe.left(255), true);
        QProcess gioLaunch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HG_ARGV_OUT", out);
        gioLaunch.setProcessEnvironment(env);
        gioLaunch.setWorkingDirectory(dir.Path());
        gioLaunch.start(gio, {"launch", autorun.EntryPath(exe.left(255))});
        ASSERT_TRUE(gioLaunch.waitForFinished(20000));
        ASSERT_EQ(gioLaunch.exitCode(), 0) << gioLaunch.readAllStandardError().constData();
        QElapsedTimer t;
        t.start();
        while (!QFileInfo::exists(out) && t.elapsed() < 20000)
            QThread::msleep(20);
        EXPECT_EQ(QString::fromUtf8(ReadBytes(out)), exe + "|");
        ++launched;
    }
    EXPECT_GT(launched, 5);
    EXPECT_FALSE(QFileInfo::exists(dir.File("pwned")));
    EXPECT_FALSE(QFileInfo::exists(dir.File("x")));
}

} // namespace
