// Writes that the system refuses. Tests run as root, which ignores permission bits, so each case
// runs in a forked child: one that drops to an unprivileged user, or one with a mount namespace
// of its own where the folder is mounted read-only or on a tiny tmpfs.
#include "core/settings/IniFile.h"
#include "window/ErrorGuard.h"
#include "settings/TempFolder.h"

#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <functional>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("CheckboxVal");
const QByteArray kOld = "; kept\n[HG_hide]\nCheckboxVal=0\n\n[Other]\nx=1\n";

std::string Errno(const char* what) {
    return std::string("skip: ") + what + ": " + std::strerror(errno);
}

// Runs body in a forked child; gives back what it returned.
std::string InChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        try {
            out = body();
        } catch (const std::exception& e) {
            out = std::string("exception: ") + e.what();
        }
        const char* p = out.data();
        size_t left = out.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0)
                break;
            p += n;
            left -= size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child died, status " + std::to_string(status);
    return out;
}

// The text of the refusal, or "written".
std::string TryWrite(const QString& path) {
    try {
        IniFile(path).WriteBool("HG_hide", kKey, true);
        return "written";
    } catch (const HgError& e) {
        return e.text.toStdString();
    }
}

std::string DropToNobody() {
    if (geteuid() != 0)
        return {};
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
        return Errno("can't become an unprivileged user");
    return {};
}

std::string PrivateMounts() {
    if (unshare(CLONE_NEWNS) != 0)
        return Errno("no mount namespace of our own");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return Errno("can't make mounts private");
    return {};
}

std::string BindReadOnly(const QString& what) {
    const QByteArray p = what.toLocal8Bit();
    if (mount(p.constData(), p.constData(), nullptr, MS_BIND, nullptr) != 0)
        return Errno("bind mount failed");
    if (mount(nullptr, p.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return Errno("read-only remount failed");
    return {};
}

void SkipIfAsked(const std::string& result) {
    if (result.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << result.substr(6);
}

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

TEST(IniWriteRefused, OldFileStaysAndTheErrorNamesThePath) {
    const RefusalCase cases[] = {
        {"folder without write permission", 0555, 0666,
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
             return r.empty() ? BindReadOnly(file) : r;
         }},
    };
    std::string skipped;
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder tmp;
        // An unprivileged child must reach the folder.
        ASSERT_EQ(chmod(tmp.Path().toLocal8Bit().constData(), 0755), 0);
        const QString folder = tmp.File("settings");
        ASSERT_TRUE(QDir().mkdir(folder));
        const QString file = folder + "/HG.ini";
        WriteBytes(file, kOld);
        ASSERT_EQ(chmod(file.toLocal8Bit().constData(), c.fileMode), 0);
        ASSERT_EQ(chmod(folder.toLocal8Bit().constData(), c.folderMode), 0);

        const QString path = folder + "//HG.ini";
        const std::string result = InChild([&] {
            const std::string ready = c.prepare(folder, file);
            return ready.empty() ? TryWrite(path) : ready;
        });
        chmod(folder.toLocal8Bit().constData(), 0755);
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
            if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                return "can't create the filler";
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size()) {
            }
            if (filler.write("f", 1) == 1)
                return "the disk never filled";
        }
        const std::string refusal = TryWrite(path);
        QFile f(folder + "/HG.ini");
        const bool same = f.open(QIODevice::ReadOnly) && f.readAll() == kOld;
        return refusal + "|" + (same ? "old file intact" : "old file changed") + "|" +
               Entries(folder).join(',').toStdString();
    });
    SkipIfAsked(result);
    EXPECT_EQ(result,
              ("Unable to write to " + path).toStdString() + "|old file intact|HG.ini,filler");
}

} // namespace
