// Writes that the system refuses, and files of other users. Tests run as root, which ignores
// permission bits, so each case runs in a forked child: one that drops to an unprivileged user,
// or one with a mount namespace of its own where the folder is mounted read-only or on a tiny
// tmpfs.
#include "core/settings/IniFile.h"
#include "window/ErrorGuard.h"
#include "core/device/StatisticsFile.h"
#include "settings/TempFolder.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Key that TryWrite, the settings entry of kWriters and the last test all write in section
// HG_hide.
const QString kKey = QStringLiteral("CheckboxVal");
// The comment line, the blank line and the second section are there so that comparing whole files
// with these bytes also shows a change outside the one value.
const QByteArray kOld = "; kept\n[HG_hide]\nCheckboxVal=0\n\n[Other]\nx=1\n";

// The "skip: " prefix is how a child tells the parent that the environment lacks something, as
// opposed to a failed expectation. SKIP_IF_ASKED and the loops that collect skipped cases look for
// it at the start of the result. Call this right after the failing system call, since it reads
// errno.
std::string Errno(const char* what) {
    return std::string("skip: ") + what + ": " + std::strerror(errno);
}

// Runs body in a forked child; gives back what it returned.
std::string InChild(const std::function<std::string()>& body) {
    // The pipe carries the string from child to parent. Test assertions made inside body would be
    // recorded in the child's copy of the test framework and lost, so a body must report through
    // its return value.
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        // An exception leaving the body would unwind into the child's copy of the test runner, so
        // it is turned into text that the parent's comparison then rejects.
        try {
            out = body();
        } catch (const std::exception& e) {
            out = std::string("exception: ") + e.what();
        }
        const char* p = out.data();
        size_t left = out.size();
        // A write to a pipe may take fewer bytes than asked, so the rest is sent in further
        // rounds.
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= size_t(n);
        }
        // _exit runs no destructors of the caller's frames and no exit handlers, so the child
        // neither cleans up objects that the parent still uses nor goes on with the remaining
        // tests.
        _exit(0);
    }
    // The parent must drop its own copy of the write end, or the read below would wait for an end
    // of file that can't come.
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    // Reading comes before waitpid: a child with more output than the pipe holds would block in
    // write while the parent waited for it to exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child exits with 0 whenever body returns or throws a std::exception, so another status
    // means a crash or a signal. The text given back matches no expected result and fails the
    // test.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child died, status " + std::to_string(status);
    return out;
}

// The text of the refusal, or "written".
std::string TryWrite(const QString& path) {
    // Only HgError counts as a refusal here; another std::exception goes up to InChild and comes
    // back as "exception: ...".
    try {
        IniFile(path).WriteBool("HG_hide", kKey, true);
        return "written";
    } catch (const HgError& e) {
        return e.text.toStdString();
    }
}

// An empty result means ready. A runner that isn't root keeps its own ids, as the permission bits
// already apply to it.
std::string DropTo(uid_t uid, gid_t gid) {
    if (geteuid() != 0)
        return {};
    // The user id goes last, because once it is given up the process may no longer change its
    // groups. Clearing the supplementary groups keeps root's groups from granting access through a
    // file's group bits.
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        return Errno("can't become an unprivileged user");
    return {};
}

std::string DropToNobody() {
    return DropTo(65534, 65534);
}

// Gives the calling process a mount table of its own, so it belongs in a child of InChild. Nothing
// is unmounted afterwards: the mounts go away with the namespace when the child ends.
std::string PrivateMounts() {
    if (unshare(CLONE_NEWNS) != 0)
        return Errno("no mount namespace of our own");
    // Where the root mount is shared, a new namespace still passes its mounts back to the original
    // one. Making the whole tree private keeps the read-only and tmpfs mounts inside the child.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Errno("can't make mounts private");
    return {};
}

// Works for a folder and for a single file. Call PrivateMounts first, or the mount would show
// outside the child.
std::string BindReadOnly(const QString& what) {
    const QByteArray p = what.toLocal8Bit();
    // Binding the path onto itself makes it a mount of its own, so the remount below changes this
    // path and not the whole file system around it.
    if (mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) != 0)
        return Errno("bind mount failed");
    // Linux ignores the read-only flag on the call that creates a bind mount, so it takes a second
    // call to set it.
    if (mount(nullptr, p.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return Errno("read-only remount failed");
    return {};
}

// A macro: GTEST_SKIP only leaves the function it is written in.
#define SKIP_IF_ASKED(result)                                                                      \
    do {                                                                                           \
        if ((result).rfind("skip: ", 0) == 0)                                                      \
            GTEST_SKIP() << (result).substr(6);                                                    \
    } while (false)

// Hidden entries are listed because the settings writer's temporary files start with a dot;
// without the flag a leftover would go unnoticed.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden,
                                  QDir::Name);
}

struct RefusalCase {
    const char* name;
    mode_t folderMode;
    mode_t fileMode;
    // Runs in the child before the write; a non-empty result that starts with "skip: " skips.
    std::function<std::string(const QString& folder, const QString& file)> prepare;
};

// The parent prepares the modes, the child takes on its restrictions and writes, and the parent
// then checks the error text, the old bytes and the folder's entries.
TEST(IniWriteRefused, OldFileStaysAndTheErrorNamesThePath) {
    // In the second case the folder is open to all, so the system would allow a new file to be
    // renamed over the old one; the refusal has to come from the file's own mode.
    const RefusalCase cases[] = {
        {"folder and file without write permission", 0555, 0444,
         [](const QString&, const QString&) { return DropToNobody(); }},
        {"file without write permission", 0777, 0444,
         [](const QString&, const QString&) { return DropToNobody(); }},
        {"folder on a read-only mount", 0755, 0644,
         [](const QString& folder, const QString&) {
             std::string r = PrivateMounts();
             return r.empty() ? BindReadOnly(folder) : r;
         }},
        {"file on a read-only mount", 0755, 0644,
         [](const QString&, const QString& file) {
             std::string r = PrivateMounts();
             // Here the folder stays writable, but the file is itself a mount point: the system
             // refuses a rename onto it, and opening it for writing fails as read-only.
             return r.empty() ? BindReadOnly(file) : r;
         }},
    };
    std::string skipped;
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp(TempFolder::AnyUser); // an unprivileged child must reach it
        const QString folder = tmp.File("settings");
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString file = folder + "/HG.ini";
        WriteBytes(file, kOld);
        ASSERT_EQ(chmod(file.toLocal8Bit().constData(), c.fileMode), 0);
        // The folder's mode is set after the file exists, as a runner without root couldn't create
        // the file in a 0555 folder.
        ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), c.folderMode), 0);

        // The doubled slash must come back unchanged in the error, which shows that the message
        // quotes the path as given and not a tidied form.
        const QString path = folder + "//HG.ini";
        const std::string result = InChild([&] {
            const std::string ready = c.prepare(folder, file);
            return ready.empty() ? TryWrite(path) : ready;
        });
        // Gives the folder its write permission back so that its entries can be deleted even when
        // the runner isn't root.
        chmod(folder.toLocal8Bit().constData(), 0755);
        // A case that can't be set up is noted and the loop goes on, so the other cases still run.
        // The skip at the end doesn't hide a failure, since a failed expectation outranks a skip
        // in GoogleTest.
        if (result.rfind("skip: ", 0) == 0) {
            skipped += std::string(c.name) + " (" + result.substr(6) + "); ";
            continue;
        }
        EXPECT_EQ(result, ("Unable to write to " + path).toStdString());
        EXPECT_EQ(ReadBytes(file), kOld);
        EXPECT_EQ(Entries(folder), QStringList{"HG.ini"});
    }
    if (!skipped.empty())
        GTEST_SKIP() << "not set up here: " << skipped;
}

TEST(IniWriteRefused, FullDisk) {
    TempFolder tmp;
    const QString folder = tmp.File("small");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + "//HG.ini";
    // The tmpfs is mounted in the child's namespace, so the parent sees an empty folder. All
    // checks on the files are therefore made in the child and sent back as one string with "|"
    // between the parts.
    const std::string result = InChild([&]() -> std::string {
        std::string ready = PrivateMounts();
        if (!ready.empty())
            return ready;
        const QByteArray p = folder.toLocal8Bit();
        if (mount("tmpfs", p.constData(), "tmpfs", 0, "size=64k") != 0)
            return Errno("can't mount a tmpfs");
        {
            QFile f(folder + "/HG.ini");
            if (!f.open(QIODevice::WriteOnly) || f.write(kOld) != kOld.size() || !f.flush())
                return "can't write the old file";
        }
        {
            // Take every block that is left.
            QFile filler(folder + "/filler");
            // Without a buffer in QFile, a full disk shows in the return value of write itself and
            // not at a later flush.
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return "can't create the filler";
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size()) {
            }
            // The loop may also stop on a partly written block; a single byte that is refused
            // proves that no room is left.
            if (filler.write("f", 1) == 1)
                return "the disk never filled";
        }
        const std::string refusal = TryWrite(path);
        QFile f(folder + "/HG.ini");
        const bool same = f.open(QIODevice::ReadOnly) && f.readAll() == kOld;
        return refusal + "|" + (same ? "old file intact" : "old file changed") + "|" +
               Entries(folder).join(',').toStdString();
    });
    SKIP_IF_ASKED(result);
    // The list is sorted with case counted, so the capital H puts HG.ini before filler. A third
    // name would be a leftover temporary file.
    EXPECT_EQ(result,
              ("Unable to write to " + path).toStdString() + "|old file intact|HG.ini,filler");
}

// ---- files of other users, folders that refuse the temporary file ------------------------

uid_t UnusedUid() {
    // Counts up until no account has the id. With 4242 and 4243 both free, the user and group ids
    // differ, so mixing them up would show in the owner checks.
    uid_t id = 4242;
    while (getpwuid(id) != nullptr)
        ++id;
    return id;
}

gid_t UnusedGid() {
    gid_t id = 4243;
    while (getgrgid(id) != nullptr)
        ++id;
    return id;
}

// Like TryWrite, but for any write, so that both writers in kWriters report in the same form.
std::string ErrorOf(const std::function<void()>& write) {
    try {
        write();
        return "written";
    } catch (const HgError& e) {
        return e.text.toStdString();
    }
}

// The two files the program replaces, each written with a value that changes per round.
struct Writer {
    // Lets the same tests run on both writers: write gives "written" or the error text, and
    // content gives the exact bytes expected after that round. The round number makes each write
    // differ from the file before it.
    const char* name;
    std::function<std::string(const QString& path, int round)> write;
    std::function<QByteArray(int round)> content;
    const char* refusal; // how a refused write starts
};

const Writer kWriters[] = {
    {"settings file",
     [](const QString& path, int round) {
         return ErrorOf([&] { IniFile(path).WriteInteger("HG_hide", kKey, round); });
     },
     [](int round) {
         // Starts from kOld in each round, as one value is all that may change: round 2 expects
         // "CheckboxVal=2" with the comment and the [Other] section as they were.
         QByteArray b = kOld;
         return b.replace("CheckboxVal=0", "CheckboxVal=" + QByteArray::number(round));
     },
     "Unable to write to "},
    {"reset list",
     [](const QString& path, int round) {
         // This writer replaces the whole content, so nothing of kOld remains. The text outside
         // ASCII also checks that the file is UTF-8.
         return ErrorOf([&] {
             WriteStatisticsFile(path, {QStringLiteral("запись %1").arg(round), "x"});
         });
     },
     [](int round) { return QStringLiteral("запись %1\r\nx\r\n").arg(round).toUtf8(); },
     "Cannot create file "},
};

struct stat StatOf(const QString& path) {
    // EXPECT is used because ASSERT can't stand in a function that returns a value. If stat fails,
    // the caller gets a zeroed struct and the test is marked as failed.
    struct stat st {};
    EXPECT_EQ(stat(path.toLocal8Bit().constData(), &st), 0) << path.toStdString();
    return st;
}

// Two saves follow each other: root writes round 1 and must keep owner, group and mode, then a
// child running as the owner reads that result and writes round 2.
TEST(OtherUsersFile, ASaveByRootLeavesTheFileToItsOwner) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to own files of another user";
    const uid_t uid = UnusedUid();
    const gid_t gid = UnusedGid();
    for (const Writer& w : kWriters) {
        for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
            // The mode appears in decimal in a failure message: 0600 as 384, 0640 as 416 and 0664
            // as 436.
            SCOPED_TRACE(std::string(w.name) + ", mode " + std::to_string(mode));
            TempFolder tmp(TempFolder::AnyUser);
            const QString folder = tmp.File("home");
            ASSERT_TRUE(QDir().mkdir(folder));
            // The user owns the folder too, so that the second save may create files in it.
            ASSERT_EQ(chown(folder.toLocal8Bit().constData(), uid, gid), 0);
            const QString file = folder + "/HG.ini";
            WriteBytes(file, kOld);
            ASSERT_EQ(chown(file.toLocal8Bit().constData(), uid, gid), 0);
            ASSERT_EQ(chmod(file.toLocal8Bit().constData(), mode), 0);

            ASSERT_EQ(w.write(file, 1), "written");
            const struct stat st = StatOf(file);
            EXPECT_EQ(st.st_uid, uid);
            EXPECT_EQ(st.st_gid, gid);
            EXPECT_EQ(st.st_mode & 07777, mode);
            EXPECT_EQ(ReadBytes(file), w.content(1));

            // The user still reads the file and changes it.
            const std::string result = InChild([&] {
                const std::string ready = DropTo(uid, gid);
                if (!ready.empty())
                    return ready;
                // Checked in the child, where the user's permissions apply; the parent runs as
                // root and could read the file whatever its mode.
                if (ReadBytes(file) != w.content(1))
                    return std::string("the user can't read the file");
                return w.write(file, 2);
            });
            SKIP_IF_ASKED(result);
            EXPECT_EQ(result, "written");
            EXPECT_EQ(ReadBytes(file), w.content(2));
            EXPECT_EQ(StatOf(file).st_uid, uid);
        }
    }
}

struct InPlaceCase {
    const char* name;
    // Sets the place up in the child; gives the path to write and where its bytes really live.
    std::function<std::string(const QString& folder, const QString& side)> prepare;
    bool sideFile; // the file the writer reaches is side/HG.ini, bound over folder/HG.ini
};

// Replacing a file by rename gives the path a new inode, so an unchanged inode together with the
// new bytes proves that the existing file was rewritten.
TEST(FolderRefusesTheTemporaryFile, AWritableFileIsWrittenInPlace) {
    const InPlaceCase cases[] = {
        {"folder the user can't write",
         [](const QString&, const QString&) { return DropToNobody(); }, false},
        {"read-only folder, the file on a writable mount",
         [](const QString& folder, const QString& side) {
             // The folder is made read-only before the file is bound over its entry. The other way
             // round, the folder's own bind, which isn't recursive, would cover the file's mount
             // again.
             std::string r = PrivateMounts();
             if (r.empty())
                 r = BindReadOnly(folder);
             if (!r.empty())
                 return r;
             const QByteArray from = (side + "/HG.ini").toLocal8Bit();
             const QByteArray to = (folder + "/HG.ini").toLocal8Bit();
             // The bound file is a separate mount, so it stays writable inside the read-only
             // folder. The bind needs an existing target, which is why the test writes both files
             // beforehand.
             if (mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) != 0)
                 return Errno("can't bind the file");
             return std::string();
         },
         true},
    };
    std::string skipped;
    for (const Writer& w : kWriters) {
        for (const InPlaceCase& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            TempFolder tmp(TempFolder::AnyUser);
            const QString folder = tmp.File("settings");
            const QString side = tmp.File("side");
            ASSERT_TRUE(QDir().mkdir(folder));
            ASSERT_TRUE(QDir().mkdir(side));
            const QString file = folder + "/HG.ini";
            // Where the parent finds the written bytes. In the bound case that is the side folder,
            // as the parent doesn't see the child's mount.
            const QString real = c.sideFile ? side + "/HG.ini" : file;
            WriteBytes(file, kOld);
            WriteBytes(side + "/HG.ini", kOld);
            ASSERT_EQ(chmod(real.toLocal8Bit().constData(), 0666), 0);
            ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), 0555), 0);
            const ino_t inode = StatOf(real).st_ino;

            const std::string result = InChild([&] {
                const std::string ready = c.prepare(folder, side);
                return ready.empty() ? w.write(folder + "//HG.ini", 3) : ready;
            });
            chmod(folder.toLocal8Bit().constData(), 0755);
            if (result.rfind("skip: ", 0) == 0) {
                skipped += std::string(c.name) + " (" + result.substr(6) + "); ";
                continue;
            }
            EXPECT_EQ(result, "written");
            EXPECT_EQ(ReadBytes(real), w.content(3));
            EXPECT_EQ(StatOf(real).st_ino, inode) << "the same file, rewritten";
            EXPECT_EQ(StatOf(real).st_mode & 07777, 0666u);
            EXPECT_EQ(Entries(folder), QStringList{"HG.ini"});
            if (c.sideFile) {
                // Seen from the parent, the entry covered by the bind must still hold the old
                // bytes; a change would mean that the write missed the mounted file.
                EXPECT_EQ(ReadBytes(file), kOld);
            }
        }
    }
    if (!skipped.empty())
        GTEST_SKIP() << "not set up here: " << skipped;
}

// With no existing file and a 0555 folder, neither a temporary file nor the file itself can be
// created, so both writers must refuse and leave the folder empty.
TEST(FolderRefusesTheTemporaryFile, NoFileToWriteInPlaceIsRefused) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        TempFolder tmp(TempFolder::AnyUser);
        const QString folder = tmp.File("settings");
        ASSERT_TRUE(QDir().mkdir(folder));
        ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), 0555), 0);
        const std::string result = InChild([&] {
            const std::string ready = DropToNobody();
            return ready.empty() ? w.write(folder + "/HG.ini", 1) : ready;
        });
        chmod(folder.toLocal8Bit().constData(), 0755);
        // Comes after the chmod because it leaves the test at once; here a skip also drops the
        // remaining writer.
        SKIP_IF_ASKED(result);
        // rfind with position 0 tests for a prefix. The start is enough here, as the two writers
        // word their refusals differently.
        EXPECT_EQ(result.rfind(w.refusal, 0), 0u) << result;
        EXPECT_TRUE(Entries(folder).isEmpty());
    }
}

// A write of the value already stored needs no disk, but where a write can't be made it is
// refused like any other.
TEST(IniWriteRefused, TheValueAlreadyStored) {
    struct Case {
        const char* name;
        mode_t folderMode;
        mode_t fileMode;
        std::function<std::string(const QString& folder)> prepare;
        // Whether the write is accepted; in either case the file on disk must stay untouched.
        bool allowed;
    };
    // The 0555 folder with a 0666 file is allowed because such a file can be written in place. The
    // read-only mount is refused although the value wouldn't change.
    const Case cases[] = {
        {"folder on a read-only mount", 0755, 0644,
         [](const QString& folder) {
             std::string r = PrivateMounts();
             return r.empty() ? BindReadOnly(folder) : r;
         },
         false},
        {"file without write permission", 0777, 0444, [](const QString&) { return DropToNobody(); },
         false},
        {"folder and file without write permission", 0555, 0444,
         [](const QString&) { return DropToNobody(); }, false},
        {"folder without write permission, the file writable", 0555, 0666,
         [](const QString&) { return DropToNobody(); }, true},
        {"writable", 0777, 0666, [](const QString&) { return DropToNobody(); }, true},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp(TempFolder::AnyUser);
        const QString folder = tmp.File("settings");
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString file = folder + "/HG.ini";
        WriteBytes(file, kOld);
        ASSERT_EQ(chmod(file.toLocal8Bit().constData(), c.fileMode), 0);
        ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), c.folderMode), 0);
        // Taken after the modes are set and before the child runs, so that it can be compared with
        // the state after the write.
        const struct stat before = StatOf(file);

        const QString path = folder + "//HG.ini";
        const std::string result = InChild([&] {
            const std::string ready = c.prepare(folder);
            if (!ready.empty())
                return ready;
            // "HG_hide" holds 0 already.
            return ErrorOf([&] { IniFile(path).WriteBool("HG_hide", kKey, false); });
        });
        chmod(folder.toLocal8Bit().constData(), 0755);
        if (result.rfind("skip: ", 0) == 0) {
            skipped += std::string(c.name) + " (" + result.substr(6) + "); ";
            continue;
        }
        EXPECT_EQ(result, c.allowed ? std::string("written")
                                    : ("Unable to write to " + path).toStdString());
        const struct stat after = StatOf(file);
        EXPECT_EQ(ReadBytes(file), kOld);
        // An equal inode rules out a replaced file, and the equal modification time below, in
        // seconds and nanoseconds, rules out a rewrite in place with the same bytes.
        EXPECT_EQ(after.st_ino, before.st_ino) << "no disk write";
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    }
    if (!skipped.empty())
        GTEST_SKIP() << "not set up here: " << skipped;
}

} // namespace
