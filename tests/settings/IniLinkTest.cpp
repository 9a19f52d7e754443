// Writes through symbolic links: a link leads the write to its target only when the writer or
// root made it, so a link planted by someone else never makes root (the service) or a user
// overwrite a file of their own choosing. And the sweep of the writer's leftovers, which knows
// its own temporary files by name and touches nothing else.
#include "core/HgError.h"
#include "base/FileReplace.h"
#include "core/settings/IniFile.h"
#include "settings/TempFolder.h"
#include "support/InChild.h"

#include <QFileInfo>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("CheckboxVal");
const QByteArray kOld = "[HG_hide]\nCheckboxVal=0\n";
const QByteArray kNew = "[HG_hide]\nCheckboxVal=1\n";

constexpr uid_t kRoot = 0;

uid_t UnusedUid(uid_t from) {
    uid_t id = from;
    while (getpwuid(id) != nullptr)
        ++id;
    return id;
}

std::string TryWrite(const QString& path) {
    try {
        IniFile(path).WriteBool("HG_hide", kKey, true);
        return "written";
    } catch (const HgError& e) {
        return e.text.toStdString();
    }
}

QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
}

void Own(const QString& path, uid_t uid) {
    ASSERT_EQ(lchown(QFile::encodeName(path).constData(), uid, gid_t(-1)), 0)
        << path.toStdString() << ": " << std::strerror(errno);
}

struct LinkCase {
    const char* name;
    bool writerIsRoot;
    enum Owner { Writer, Root, Stranger } linkOwner;
    enum Where { TheFile, AFolderOnTheWay } where;
    bool followed;
};

TEST(IniLinks, FollowedOnlyWhenTheWriterOrRootMadeThem) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to make links of other users";
    const uid_t user = UnusedUid(4300);
    const uid_t stranger = UnusedUid(user + 1);
    const LinkCase cases[] = {
        {"root, its own link to the file", true, LinkCase::Root, LinkCase::TheFile, true},
        {"root, a stranger's link as the file", true, LinkCase::Stranger, LinkCase::TheFile, false},
        {"root, a stranger's link on the way", true, LinkCase::Stranger, LinkCase::AFolderOnTheWay,
         false},
        {"root, its own link on the way", true, LinkCase::Root, LinkCase::AFolderOnTheWay, true},
        {"user, the user's own link (a dotfiles folder)", false, LinkCase::Writer,
         LinkCase::TheFile, true},
        {"user, the user's own link on the way", false, LinkCase::Writer, LinkCase::AFolderOnTheWay,
         true},
        {"user, root's link", false, LinkCase::Root, LinkCase::TheFile, true},
        {"user, a stranger's link as the file", false, LinkCase::Stranger, LinkCase::TheFile,
         false},
        {"user, a stranger's link on the way", false, LinkCase::Stranger, LinkCase::AFolderOnTheWay,
         false},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uid_t writer = c.writerIsRoot ? kRoot : user;
        // The writer may be another user: the folder must be reachable from a clone under a
        // private (0700) folder too.
        TempFolder tmp(TempFolder::AnyUser);
        ASSERT_EQ(chmod(QFile::encodeName(tmp.Path()).constData(), 0755), 0);
        // home holds the path the writer is given; elsewhere is where the link leads.
        const QString home = tmp.File("home");
        const QString elsewhere = tmp.File("elsewhere");
        ASSERT_TRUE(QDir().mkdir(home));
        ASSERT_TRUE(QDir().mkdir(elsewhere));
        const QString target = elsewhere + "/HG.ini";
        WriteBytes(target, kOld);
        for (const QString& p : {home, elsewhere, target})
            Own(p, writer);
        QString path;
        QString link;
        if (c.where == LinkCase::TheFile) {
            link = home + "/HG.ini";
            ASSERT_EQ(symlink("../elsewhere/HG.ini", QFile::encodeName(link).constData()), 0);
            path = link;
        } else {
            link = home + "/conf";
            ASSERT_EQ(symlink("../elsewhere", QFile::encodeName(link).constData()), 0);
            path = link + "/HG.ini";
        }
        Own(link, c.linkOwner == LinkCase::Writer ? writer
                  : c.linkOwner == LinkCase::Root ? kRoot
                                                  : stranger);
        const std::string refused = ("Unable to write to " + path).toStdString();
        // 0 written, 1 refused with the settings writer's error, 2 anything else.
        const int result = InChild([&] {
            if (writer != kRoot && (setgroups(0, nullptr) != 0 || setuid(writer) != 0))
                return 3;
            const std::string got = TryWrite(path);
            return got == "written" ? 0 : got == refused ? 1 : 2;
        });
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << "a link stays a link";
        if (c.followed) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ReadBytes(target), kNew);
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(ReadBytes(target), kOld);
        }
        EXPECT_EQ(Entries(elsewhere), QStringList{"HG.ini"}) << "no temporary file left";
        EXPECT_EQ(Entries(home), QStringList{QFileInfo(link).fileName()});
    }
}

// The writer's own links, followed as before: a chain, relative or absolute, and a link to a
// file not made yet.
TEST(IniLinks, AChainOfOwnLinksAndALinkToAFileNotYetMade) {
    TempFolder dir;
    ASSERT_TRUE(QDir().mkdir(dir.File("dotfiles")));
    WriteBytes(dir.File("dotfiles/HG.ini"), kOld);
    ASSERT_EQ(symlink("dotfiles/HG.ini", QFile::encodeName(dir.File("middle")).constData()), 0);
    ASSERT_EQ(symlink(QFile::encodeName(dir.File("middle")).constData(),
                      QFile::encodeName(dir.File("HG.ini")).constData()),
              0);
    EXPECT_EQ(TryWrite(dir.File("HG.ini")), "written");
    EXPECT_EQ(ReadBytes(dir.File("dotfiles/HG.ini")), kNew);
    EXPECT_TRUE(QFileInfo(dir.File("HG.ini")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.File("middle")).isSymLink());

    // A link to a file not made yet (the settings writer refuses it before; the reset list's
    // save goes through): the file is made where the link points.
    ASSERT_EQ(symlink("dotfiles/new.txt", QFile::encodeName(dir.File("new.txt")).constData()), 0);
    const Outcome written = ReplaceFileContent(dir.File("new.txt"), kNew);
    EXPECT_TRUE(written.Ok()) << written.Why().toStdString();
    EXPECT_EQ(ReadBytes(dir.File("dotfiles/new.txt")), kNew);

    // A loop of links is refused, as the system refuses it.
    ASSERT_EQ(symlink("loop.ini", QFile::encodeName(dir.File("loop.ini")).constData()), 0);
    EXPECT_EQ(TryWrite(dir.File("loop.ini")),
              ("Unable to write to " + dir.File("loop.ini")).toStdString());
}

void Age(const QString& path, int seconds) {
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= seconds;
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW),
              0)
        << path.toStdString();
}

TEST(IniLeftovers, OnlyTheWritersOwnOldTemporaryFilesGo) {
    struct Entry {
        const char* name;
        int ageSeconds;
        bool removed;
    } entries[] = {
        // What an admin, an editor or a package manager leaves beside the file.
        {"HG.ini.backup", 7200, false},
        {"HG.ini.rpmnew", 7200, false},
        {"HG.ini.orig", 7200, false},
        {"HG.ini.dpkg-old", 7200, false},
        {"HG.ini~", 7200, false},
        // Looks like a temporary name of another writer (QSaveFile's): not ours.
        {"HG.ini.AbCdEf", 7200, false},
        {".HG.ini.swp", 7200, false},
        // Ours: killed before its rename.
        {".HG.ini.hangguard-Ab3dE9", 7200, true},
        {".HG.ini.hangguard-zzzzzz", 120, true},
        // Ours, but a save running now.
        {".HG.ini.hangguard-Qw1rTy", 10, false},
        // Near misses of our name.
        {".HG.ini.hangguard-Ab3dE", 7200, false},
        {".HG.ini.hangguard-Ab3dE9x", 7200, false},
        {".HG.ini.hangguard-Ab-dE9", 7200, false},
        {".hg.ini.hangguard-Ab3dE9", 7200, false},
        {".Other.ini.hangguard-Ab3dE9", 7200, false},
        {"HG.ini.hangguard-Ab3dE9", 7200, false},
    };
    TempFolder dir;
    const QString path = dir.File("HG.ini");
    WriteBytes(path, kOld);
    for (const Entry& e : entries) {
        WriteBytes(dir.File(e.name), kOld);
        Age(dir.File(e.name), e.ageSeconds);
    }
    // Our name on what isn't a plain file: a folder, a link.
    const QString folder = dir.File(".HG.ini.hangguard-F0lder");
    const QString link = dir.File(".HG.ini.hangguard-L1nkLn");
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(symlink("HG.ini.backup", QFile::encodeName(link).constData()), 0);
    Age(folder, 7200);
    Age(link, 7200);

    RemoveStaleTemporaryFiles(dir.Path() + "//HG.ini");

    for (const Entry& e : entries) {
        const QFileInfo left(dir.File(e.name));
        EXPECT_EQ(!left.exists(), e.removed) << e.name;
    }
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(ReadBytes(dir.File("HG.ini.backup")), kOld);
}

} // namespace
