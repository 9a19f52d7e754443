// A writer killed at any moment leaves the old file or the new one, never a part of one.
#include "base/FileReplace.h"
#include "core/settings/IniFile.h"
#include "settings/TempFolder.h"

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kKey = QStringLiteral("CheckboxVal");

const char* const kSections[] = {"HG_hide",
                                 "HG_Win_load",
                                 "HG_COMMUNICATION",
                                 "CH_Card",
                                 "Message_HG_Correct",
                                 "To_restart_the_PC_programmatically",
                                 "To_use_HG_in_the_process_of_rebooting_the_PC",
                                 "CH_RESTART_ACTION_DEFINITION",
                                 "Video_card",
                                 "Video_card_Date",
                                 "Video_adapters_to_use_when_booting_PC"};

QByteArray Template() {
    QByteArray t = "; HangGuard\r\n\r\n";
    for (const char* s : kSections)
        t += QByteArray("; ") + s + "\r\n[" + s + "]\r\nCheckboxVal=0\r\n\r\n";
    return t;
}

[[noreturn]] void WriteForever(const QString& path, unsigned seed) {
    std::mt19937 rng(seed);
    for (;;) {
        // One object per write, as the program's handlers do.
        IniFile ini(path);
        const char* section = kSections[rng() % std::size(kSections)];
        // Values of changing length, so that the file grows and shrinks.
        ini.WriteInteger(section, kKey, int(rng() % 2 ? rng() % 10 : rng() % 100000000));
    }
}

TEST(IniCrash, KilledWriterLeavesAWholeFile) {
    TempFolder dir;
    const QString file = dir.File("HG.ini");
    const QString path = dir.Path() + "//HG.ini";
    const QByteArray original = Template();
    const QList<QByteArray> want = original.split('\n');
    WriteBytes(file, original);

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    int changed = 0;
    int leftovers = 0;
    for (int round = 0; round < 150; ++round) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            WriteForever(path, seed + unsigned(round));
        usleep(useconds_t(rng() % 15000));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;

        const QByteArray bytes = ReadBytes(file);
        // Every line as it was but the values, and each value a whole number.
        const QList<QByteArray> got = bytes.split('\n');
        ASSERT_EQ(got.size(), want.size()) << "round " << round << ":\n" << bytes.constData();
        for (qsizetype i = 0; i < want.size(); ++i) {
            if (want[i].startsWith("CheckboxVal=")) {
                ASSERT_TRUE(got[i].startsWith("CheckboxVal=") && got[i].endsWith('\r'))
                    << "round " << round << ", line " << i;
                const QByteArray v = got[i].mid(12).chopped(1);
                ASSERT_TRUE(IniFile::ParseInteger(QString::fromLatin1(v)))
                    << "round " << round << ", line " << i << ": " << v.constData();
            } else {
                ASSERT_EQ(got[i], want[i]) << "round " << round << ", line " << i;
            }
        }
        IniDocument doc(bytes);
        for (const char* s : kSections)
            ASSERT_TRUE(doc.Value(QString::fromLatin1(s), kKey)) << "round " << round << s;
        if (bytes != original)
            ++changed;
        // A kill between the link of the finished temporary file and its rename leaves that
        // file beside; it was flushed before, so it is whole too.
        for (const QString& name :
             QDir(dir.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)) {
            if (name == "HG.ini")
                continue;
            ASSERT_TRUE(IsOwnTemporaryName(name, "HG.ini")) << name.toStdString();
            const IniDocument left(ReadBytes(dir.File(name)));
            for (const char* s : kSections)
                ASSERT_TRUE(left.Value(QString::fromLatin1(s), kKey)) << name.toStdString();
            ++leftovers;
            QFile::remove(dir.File(name));
        }
    }
    RecordProperty("leftover_temporary_files", leftovers);
    // The writer really ran.
    EXPECT_GT(changed, 0);
}

} // namespace
