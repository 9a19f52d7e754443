/*
 * Pins down how IniFile reads and writes settings files, by what it returns and by the exact bytes
 * it leaves on disk. A test writes raw bytes into a folder of its own, opens an IniFile on the
 * path, calls it and checks the result, so tests share no files and can run in any order. The
 * reading half covers number syntax, name lookup, text length, encodings and files that hold
 * nothing usable. The writing half covers edits that leave foreign lines alone, replacement of the
 * file on disk, links and a refused write.
 */
#include "core/settings/IniFile.h"
#include "window/ErrorGuard.h"
#include "settings/TempFolder.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <array>
#include <climits>
#include <functional>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Settings differ by section alone: the reads and writes below all pass this one key.
const QString kKey = QStringLiteral("CheckboxVal");

// The value goes in as raw bytes, so a test can store text that is no number or not ASCII. The
// comment line ahead of the section makes the lookup step over a line that is neither header nor
// key.
QByteArray OneValue(const QByteArray& section, const QByteArray& value) {
    return "; settings\n[" + section + "]\nCheckboxVal=" + value + "\n";
}

// HG_SOURCE_DIR must be set by whoever runs the tests; when it is unset, the path starts at /tests
// and the fixture is not found there.
QByteArray Fixture(const char* name) {
    return ReadBytes(qEnvironmentVariable("HG_SOURCE_DIR") + "/tests/fixtures/ini/" + name);
}

// ---- reading ------------------------------------------------------------------------------

struct BoolCase {
    const char* stored;
    std::optional<bool> value; // nothing: the default
};

// A stored value goes through the integer rules first, then nonzero means true. So "-1" and "0x1"
// are true, while "true" and "yes" are no integers and "9999999999" does not fit 32 bits: those
// give the default.
TEST(IniRead, BooleansAreIntegersAndAnythingElseGivesTheDefault) {
    const BoolCase cases[] = {
        {"1", true},   {"0", false},  {"2", true}, {"-1", true}, {"0x1", true},
        {"$0", false}, {"  1", true}, {"", {}},    {"abc", {}},  {"true", {}},
        {"1.0", {}},   {"yes", {}},   {"1 0", {}}, {"0x", {}},   {"9999999999", {}},
    };
    TempFolder dir;
    const QString path = dir.File("HG.ini");
    for (const BoolCase& c : cases) {
        WriteBytes(path, OneValue("HG_hide", c.stored));
        // Both defaults are tried because with one alone a fallback could look like a parsed
        // value: "abc" read with default false gives the same answer as "0".
        for (bool def : {false, true}) {
            IniFile ini(path);
            EXPECT_EQ(ini.ReadBool("HG_hide", kKey, def), c.value.value_or(def))
                << "stored \"" << c.stored << "\", default " << def;
        }
    }
}

struct IntCase {
    const char* stored;
    std::optional<int> value;
};

// The sign comes before the hexadecimal prefix, so "-$10" is -16. Hexadecimal may fill all 32 bits
// and wraps to negative, so "$FFFFFFFF" is -1, but "$100000000" needs a 33rd bit and is refused.
// Decimal has to stay within INT_MIN to INT_MAX, so "2147483648" is refused rather than wrapped.
TEST(IniRead, IntegersDecimalOrHexadecimal) {
    const IntCase cases[] = {
        {"0", 0},
        {"8", 8},
        {"9", 9},
        {"-1", -1},
        {"+5", 5},
        {"007", 7},
        {"0x3", 3},
        {"0X1f", 31},
        {"$10", 16},
        {"$ff", 255},
        {"-$10", -16},
        {"-0x10", -16},
        {"$FFFFFFFF", -1},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"$100000000", {}},
        {"", {}},
        {"$", {}},
        {"0x", {}},
        {"-", {}},
        {"- 1", {}},
        {"12abc", {}},
        {"0x1g", {}},
        {"1.0", {}},
        {"1e3", {}},
        {"abc", {}},
        {"\xD0\xB4\xD0\xB2\xD0\xB0", {}}, // "два"
    };
    TempFolder dir;
    const QString path = dir.File("HG.ini");
    for (const IntCase& c : cases) {
        WriteBytes(path, OneValue("CH_RESTART_ACTION_DEFINITION", c.stored));
        IniFile ini(path);
        // 12345 is not among the expected values, so a fallback cannot pass for a successful
        // parse.
        EXPECT_EQ(ini.ReadInteger("CH_RESTART_ACTION_DEFINITION", kKey, 12345),
                  c.value.value_or(12345))
            << "stored \"" << c.stored << "\"";
        // The same table goes straight to the parser, where a refusal is an empty optional and not
        // a default.
        EXPECT_EQ(IniFile::ParseInteger(QString::fromUtf8(c.stored)), c.value) << c.stored;
    }
}

// This concerns the parser alone. In a file, the blanks around a value are dropped before the
// caller gets it, as the lookup cases below show.
TEST(IniRead, IntegerTextMayStartWithBlanksButNotEndWithThem) {
    EXPECT_EQ(IniFile::ParseInteger(u"   -3"), -3);
    EXPECT_EQ(IniFile::ParseInteger(u"\t$A"), 10);
    EXPECT_EQ(IniFile::ParseInteger(u"3 "), std::nullopt);
}

TEST(IniRead, TextsAreCutTo2047Characters) {
    TempFolder dir;
    const QString path = dir.File("HG.ini");
    // The lengths sit on both sides of the limit: 2046 and 2047 come back whole, 2048 loses one
    // character.
    const struct {
        qsizetype stored;
        qsizetype read;
    } lengths[] = {{0, 0}, {1, 1}, {2046, 2046}, {2047, 2047}, {2048, 2047}, {3000, 2047}};
    for (const auto& l : lengths) {
        QString text;
        // The letters run through the alphabet, so text taken from the wrong position would differ
        // even when its length is right.
        for (qsizetype i = 0; i < l.stored; ++i)
            text += QChar(u'a' + char16_t(i % 26));
        WriteBytes(path, OneValue("Video_card_Date", text.toUtf8()));
        IniFile ini(path);
        // The default has 11 characters, so the row of length 0 also proves that a stored empty
        // value is returned as empty and not replaced by the default.
        const QString read = ini.ReadString("Video_card_Date", kKey, "отсутствует");
        EXPECT_EQ(read.size(), l.read) << l.stored;
        EXPECT_EQ(read, text.left(l.read)) << l.stored;
    }
}

TEST(IniRead, CutTextNeverEndsInHalfACharacter) {
    TempFolder dir;
    const QString path = dir.File("HG.ini");
    // U+1F600 takes two UTF-16 units; its first unit would be character 2047.
    const QString text = QString(2046, u'x') + QString::fromUcs4(U"\U0001F600") + "tail";
    WriteBytes(path, OneValue("Video_card_Date", text.toUtf8()));
    IniFile ini(path);
    // A plain cut at 2047 units would end in the first half of the pair. The whole character is
    // dropped instead, which leaves 2046 units.
    EXPECT_EQ(ini.ReadString("Video_card_Date", kKey, {}), QString(2046, u'x'));
}

struct LookupCase {
    const char* name;
    QByteArray file;
    // The marker text is stored by none of the cases, which keeps "key found but empty" apart from
    // "key not found".
    QString expected; // "<default>" when the read gives the default
};

// A header counts up to its closing bracket and what follows on that line is ignored; without the
// bracket it opens no section. The first "=" ends the key, so "a=b" survives as a value. Of
// repeated sections or keys the first one wins. A key with no "=" has no value and gives the
// default, while "CheckboxVal=" gives an empty text.
TEST(IniRead, NamesIgnoreCaseAndBlanks) {
    const LookupCase cases[] = {
        {"exact", "[Video_card_Date]\nCheckboxVal=v\n", "v"},
        {"section case", "[VIDEO_CARD_date]\nCheckboxVal=v\n", "v"},
        {"key case", "[Video_card_Date]\ncheckboxval=v\n", "v"},
        {"blanks around =", "[Video_card_Date]\n  CheckboxVal \t=\t v  \n", "v"},
        {"blanks in brackets", "  [ Video_card_Date ]  \nCheckboxVal=v\n", "v"},
        {"blanks inside the value stay", "[Video_card_Date]\nCheckboxVal= a  b \n", "a  b"},
        {"CR LF", "[Video_card_Date]\r\nCheckboxVal=v\r\n", "v"},
        {"no line end at the end", "[Video_card_Date]\nCheckboxVal=v", "v"},
        {"byte order mark", "\xEF\xBB\xBF[Video_card_Date]\nCheckboxVal=v\n", "v"},
        {"text after the bracket", "[Video_card_Date] ; note\nCheckboxVal=v\n", "v"},
        {"empty value", "[Video_card_Date]\nCheckboxVal=\n", ""},
        {"second = is part of the value", "[Video_card_Date]\nCheckboxVal=a=b\n", "a=b"},
        {"first of two keys", "[Video_card_Date]\nCheckboxVal=1\nCheckboxVal=2\n", "1"},
        {"first of two sections",
         "[Video_card_Date]\nCheckboxVal=1\n[video_card_date]\n"
         "CheckboxVal=2\n",
         "1"},
        {"key without =", "[Video_card_Date]\nCheckboxVal\n", "<default>"},
        {"commented key", "[Video_card_Date]\n;CheckboxVal=v\n", "<default>"},
        {"key of another section", "[Video_card]\nCheckboxVal=v\n[Video_card_Date]\n", "<default>"},
        {"key before any section", "CheckboxVal=v\n[Video_card_Date]\n", "<default>"},
        {"section name prefix", "[Video_card_Date2]\nCheckboxVal=v\n", "<default>"},
        {"unclosed bracket", "[Video_card_Date\nCheckboxVal=v\n", "<default>"},
        {"empty file", "", "<default>"},
    };
    TempFolder dir;
    const QString path = dir.File("HG.ini");
    for (const LookupCase& c : cases) {
        WriteBytes(path, c.file);
        IniFile ini(path);
        EXPECT_EQ(ini.ReadString("Video_card_Date", kKey, "<default>"), c.expected) << c.name;
    }
}

TEST(IniRead, FileFromWindowsInCodePage1251) {
    TempFolder dir;
    const QString path = dir.File("HG.ini");
    WriteBytes(path, Fixture("windows-cp1251.ini"));
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("Video_card_Date", kKey, {}), QStringLiteral("отсутствует"));
    // The defaults from here on, 0 and false, differ from what the fixture is expected to hold, so
    // a lookup that failed would show.
    EXPECT_EQ(ini.ReadInteger("Video_card", kKey, 0), 2);
    EXPECT_TRUE(ini.ReadBool("HG_hide", kKey, false));
    EXPECT_TRUE(ini.ReadBool("CH_Card", kKey, false));
    EXPECT_EQ(ini.ReadInteger("CH_RESTART_ACTION_DEFINITION", kKey, 0), 8);
}

TEST(IniRead, CodePage1251AgreesWithTheSystemConverter) {
    iconv_t cd = iconv_open("UTF-8", "CP1251");
    if (cd == iconv_t(-1))
        GTEST_SKIP() << "the C library has no CP1251 converter";
    // Bytes below 0x80 are ASCII in both encodings, so only the upper half can differ.
    for (int b = 0x80; b <= 0xFF; ++b) {
        // Three Cyrillic letters first so that the line is not valid UTF-8 whatever b is.
        char in[4] = {'\xCF', '\xD3', '\xD2', char(b)};
        // Four characters of at most three UTF-8 bytes each need 12 bytes, so 16 are enough.
        char out[16] = {};
        // iconv moves the pointers and lowers the counts it is given, so each round needs fresh
        // copies; the distance from out to outp is then the length of the result.
        char* inp = in;
        char* outp = out;
        size_t inLeft = sizeof in;
        size_t outLeft = sizeof out;
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == size_t(-1)) {
            // Puts the descriptor back into its initial state after the failed conversion, before
            // the next byte uses it.
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue; // a byte that code page 1251 leaves undefined
        }
        EXPECT_EQ(IniFile::DecodeLine(QByteArrayView(in, 4)), QString::fromUtf8(out, outp - out))
            << "byte " << b;
    }
    iconv_close(cd);
}

TEST(IniRead, EachLineDecodedOnItsOwn) {
    // A file from Windows to which this program then added a UTF-8 section.
    TempFolder dir;
    const QString path = dir.File("HG.ini");
    // In section A the byte EE would have to be followed by a UTF-8 continuation byte, and F2 is
    // none, so that line falls back to code page 1251. The value in B is valid UTF-8. One choice
    // for the whole file would garble one of the two: read as 1251, the four bytes in B would
    // become four letters instead of two.
    WriteBytes(path, "[A]\r\nCheckboxVal=\xEE\xF2\xF1\xF3\xF2\xF1\xF2\xE2\xF3\xE5\xF2\r\n\r\n"
                     "[B]\r\nCheckboxVal=\xD0\xB4\xD0\xB0\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.ReadString("A", kKey, {}), QStringLiteral("отсутствует"));
    EXPECT_EQ(ini.ReadString("B", kKey, {}), QStringLiteral("да"));
}

TEST(IniRead, UnusableFilesGiveTheDefaults) {
    TempFolder dir;
    // The bytes are random on each run. Without "[" no section header can arise by chance, so the
    // defaults are the only right answer.
    QByteArray garbage(64 * 1024, '\0');
    auto* rng = QRandomGenerator::global();
    for (char& c : garbage) {
        c = char(rng->bounded(256));
        if (c == '[')
            c = '{';
    }
    QByteArray huge;
    huge.reserve(10 * 1024 * 1024 + 100);
    // Well-formed but without the sections asked for, so the search has to go through all 10 MiB
    // and still end in the default.
    while (huge.size() < 10 * 1024 * 1024)
        huge += "[Other]\nCheckboxVal=1\n; a comment line that takes room\n";
    QByteArray oneLine(10 * 1024 * 1024, 'x');

    WriteBytes(dir.File("garbage.ini"), garbage);
    WriteBytes(dir.File("huge.ini"), huge);
    WriteBytes(dir.File("oneline.ini"), oneLine);
    ASSERT_TRUE(QDir(dir.Path()).mkdir("folder.ini"));
    // The device never reports an end of file, so a reader that waited for one would hang here or
    // run out of memory.
    ASSERT_EQ(symlink("/dev/zero", dir.File("zero.ini").toLocal8Bit().constData()), 0);

    for (const char* name :
         {"missing.ini", "garbage.ini", "huge.ini", "oneline.ini", "folder.ini", "zero.ini"}) {
        IniFile ini(dir.File(name));
        EXPECT_TRUE(ini.ReadBool("HG_hide", kKey, true)) << name;
        EXPECT_EQ(ini.ReadInteger("Video_card", kKey, 7), 7) << name;
        EXPECT_EQ(ini.ReadString("Video_card_Date", kKey, "отсутствует"),
                  QStringLiteral("отсутствует"))
            << name;
    }
    // Reading a missing file must not create it.
    EXPECT_FALSE(QFileInfo::exists(dir.File("missing.ini")));
}

// The section wanted lies past the first 10 MiB, so a reader that stopped at that size would
// return 0. This also shows that huge.ini above gives defaults for lack of the section and not
// because of its size.
TEST(IniRead, WholeHugeFileIsRead) {
    TempFolder dir;
    QByteArray huge;
    while (huge.size() < 10 * 1024 * 1024)
        huge += "[Other]\nCheckboxVal=1\n\n";
    huge += "[Video_card]\nCheckboxVal=5\n";
    WriteBytes(dir.File("HG.ini"), huge);
    IniFile ini(dir.File("HG.ini"));
    EXPECT_EQ(ini.ReadInteger("Video_card", kKey, 0), 5);
}

// ---- writing ------------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    // An absent file and an empty one are separate cases, hence an optional and not just an empty
    // array.
    std::optional<QByteArray> before; // nothing: no file
    std::function<void(IniFile&)> write;
    // The whole file is compared, so a change to a line the write had no business with fails the
    // case too.
    QByteArray after;
};

void WriteHide(IniFile& ini) {
    ini.WriteBool("HG_hide", kKey, true);
}

// A new file gets LF line ends; an existing CR LF file gets CR LF on added lines. A missing key
// goes after the last filled line of its section, ahead of the blank line before the next header.
// A missing section goes to the end, with one blank line before it unless the file already ends in
// one: "[A]\nCheckboxVal=0" first gets its line end, then the blank line, then the new section.
TEST(IniWrite, ChangesOnlyWhatItWrites) {
    // Ends in a blank line, so the appended section of the second foreign case follows directly
    // with no further blank line.
    const QByteArray foreign = "; HangGuard settings\r\n"
                               "\r\n"
                               "[HG_hide]\r\n"
                               "CheckboxVal=0\r\n"
                               "\r\n"
                               "# edited by hand\r\n"
                               "[Other]\r\n"
                               "name = value ; kept\r\n"
                               "\r\n";
    const WriteCase cases[] = {
        {"no file", {}, WriteHide, "[HG_hide]\nCheckboxVal=1\n"},
        {"empty file", QByteArray(""), WriteHide, "[HG_hide]\nCheckboxVal=1\n"},
        {"foreign file, key replaced in place", foreign, WriteHide,
         QByteArray(foreign).replace("CheckboxVal=0", "CheckboxVal=1")},
        {"foreign file, section appended", foreign,
         [](IniFile& ini) { ini.WriteInteger("Video_card", kKey, 3); },
         foreign + "[Video_card]\r\nCheckboxVal=3\r\n"},
        {"spacing and letter case of the line kept", "[hg_HIDE]\n  checkboxval =  0  \n", WriteHide,
         "[hg_HIDE]\n  checkboxval =  1  \n"},
        {"empty value", "[HG_hide]\nCheckboxVal=\n", WriteHide, "[HG_hide]\nCheckboxVal=1\n"},
        {"key without =", "[HG_hide]\nCheckboxVal\n", WriteHide, "[HG_hide]\nCheckboxVal=1\n"},
        {"section without the key", "[HG_hide]\nother=5\n\n[Next]\nx=1\n", WriteHide,
         "[HG_hide]\nother=5\nCheckboxVal=1\n\n[Next]\nx=1\n"},
        {"section without the key at the end, no line end", "[HG_hide]\nother=5", WriteHide,
         "[HG_hide]\nother=5\nCheckboxVal=1\n"},
        {"appended after a last line with no line end", "[A]\nCheckboxVal=0", WriteHide,
         "[A]\nCheckboxVal=0\n\n[HG_hide]\nCheckboxVal=1\n"},
        {"appended after a blank last line", "[A]\nCheckboxVal=0\n\n", WriteHide,
         "[A]\nCheckboxVal=0\n\n[HG_hide]\nCheckboxVal=1\n"},
        {"first of two sections", "[HG_hide]\nCheckboxVal=0\n[HG_HIDE]\nCheckboxVal=0\n", WriteHide,
         "[HG_hide]\nCheckboxVal=1\n[HG_HIDE]\nCheckboxVal=0\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[HG_hide]\nCheckboxVal=0\n", WriteHide,
         "\xEF\xBB\xBF[HG_hide]\nCheckboxVal=1\n"},
        {"code page 1251 line of another section kept",
         "[Video_card_Date]\r\nCheckboxVal=\xEE\xF2\r\n", WriteHide,
         "[Video_card_Date]\r\nCheckboxVal=\xEE\xF2\r\n\r\n[HG_hide]\r\nCheckboxVal=1\r\n"},
        {"false", "[HG_hide]\nCheckboxVal=1\n",
         [](IniFile& ini) { ini.WriteBool("HG_hide", kKey, false); }, "[HG_hide]\nCheckboxVal=0\n"},
        {"negative integer",
         {},
         [](IniFile& ini) { ini.WriteInteger("CH_RESTART_ACTION_DEFINITION", kKey, -1); },
         "[CH_RESTART_ACTION_DEFINITION]\nCheckboxVal=-1\n"},
        {"text in UTF-8",
         {},
         [](IniFile& ini) { ini.WriteString("Video_card_Date", kKey, "отсутствует"); },
         "[Video_card_Date]\nCheckboxVal=\xD0\xBE\xD1\x82\xD1\x81\xD1\x83\xD1\x82\xD1\x81\xD1"
         "\x82\xD0\xB2\xD1\x83\xD0\xB5\xD1\x82\n"},
        {"text replacing a code page 1251 one", "[Video_card_Date]\r\nCheckboxVal=\xEE\xF2\r\n",
         [](IniFile& ini) { ini.WriteString("Video_card_Date", kKey, "22.12.2025"); },
         "[Video_card_Date]\r\nCheckboxVal=22.12.2025\r\n"},
        {"text up to its first line break",
         {},
         [](IniFile& ini) { ini.WriteString("Video_card_Date", kKey, "a\n[HG_hide]\r\nx"); },
         "[Video_card_Date]\nCheckboxVal=a\n"},
        {"two writes through one object",
         {},
         [](IniFile& ini) {
             // The second write must build on the result of the first; starting from the state at
             // opening, when there was no file, would lose Video_card.
             ini.WriteInteger("Video_card", kKey, 2);
             ini.WriteString("Video_card_Date", kKey, "01.02.2025");
         },
         "[Video_card]\nCheckboxVal=2\n\n[Video_card_Date]\nCheckboxVal=01.02.2025\n"},
    };
    for (const WriteCase& c : cases) {
        // A folder for each case, so that the cases with no file really start without one.
        TempFolder dir;
        const QString path = dir.File("HG.ini");
        if (c.before)
            WriteBytes(path, *c.before);
        IniFile ini(path);
        c.write(ini);
        // Read while ini is still alive: a write has to reach the disk before the call returns,
        // not when the object is destroyed.
        EXPECT_EQ(ReadBytes(path), c.after) << c.name;
        // A temporary file left behind under a visible name would be a second entry here.
        EXPECT_EQ(QDir(dir.Path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                  QStringList{"HG.ini"})
            << c.name;
    }
}

TEST(IniWrite, EverySettingRoundTrips) {
    TempFolder dir;
    const QString path = dir.Path() + "//HG.ini";
    const QString bools[] = {"HG_hide",
                             "HG_Win_load",
                             "HG_COMMUNICATION",
                             "CH_Card",
                             "Message_HG_Correct",
                             "To_restart_the_PC_programmatically",
                             "To_use_HG_in_the_process_of_rebooting_the_PC",
                             "Video_adapters_to_use_when_booting_PC"};
    // The first pass creates the sections, the second overwrites them with values of other
    // lengths, such as "31.12.2024" by a longer text.
    for (bool value : {true, false}) {
        for (const QString& s : bools)
            IniFile(path).WriteBool(s, kKey, value);
        // The default 1 used in the read is not in this list, so a lost or unparsable value shows,
        // also at both ends of the int range.
        for (int v : {INT_MIN, -1, 0, 8, INT_MAX}) {
            IniFile(path).WriteInteger("CH_RESTART_ACTION_DEFINITION", kKey, v);
            EXPECT_EQ(IniFile(path).ReadInteger("CH_RESTART_ACTION_DEFINITION", kKey, 1), v);
        }
        IniFile(path).WriteInteger("Video_card", kKey, value ? 3 : 0);
        IniFile(path).WriteString("Video_card_Date", kKey, value ? "31.12.2024" : "отсутствует");

        // One object now reads what many short-lived ones wrote, with defaults that differ from
        // the expected values.
        IniFile ini(path);
        for (const QString& s : bools)
            EXPECT_EQ(ini.ReadBool(s, kKey, !value), value) << s.toStdString();
        EXPECT_EQ(ini.ReadInteger("Video_card", kKey, -5), value ? 3 : 0);
        EXPECT_EQ(ini.ReadString("Video_card_Date", kKey, {}),
                  value ? QStringLiteral("31.12.2024") : QStringLiteral("отсутствует"));
    }
    // The doubled separator names the one file in the folder.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"HG.ini"});
}

TEST(IniWrite, ReadsThroughTheSameObjectSeeItsWrites) {
    TempFolder dir;
    IniFile ini(dir.File("HG.ini"));
    // The file does not exist yet. The object must not hold on to this first, empty view of it, or
    // the last read would still give the default false.
    EXPECT_FALSE(ini.ReadBool("HG_hide", kKey, false));
    ini.WriteBool("HG_hide", kKey, true);
    EXPECT_TRUE(ini.ReadBool("HG_hide", kKey, false));
}

TEST(IniWrite, ReplacesTheFileAndKeepsItsPermissions) {
    TempFolder dir;
    const QString path = dir.File("HG.ini");
    WriteBytes(path, OneValue("HG_hide", "0"));
    // Set explicitly so that the result does not depend on the umask. The replacement is a new
    // file, which would not have this mode unless the writer carried it over.
    ASSERT_EQ(chmod(path.toLocal8Bit().constData(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &before), 0);

    IniFile(path).WriteBool("HG_hide", kKey, true);
    struct stat after {};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &after), 0);
    // A new file renamed over the old one, never the old one rewritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    // The mask removes the file type and leaves the permission, set-id and sticky bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(path), OneValue("HG_hide", "1"));
}

TEST(IniWrite, SameValueLeavesTheFileAlone) {
    TempFolder dir;
    const QString path = dir.File("HG.ini");
    WriteBytes(path, OneValue("HG_COMMUNICATION", "1"));
    struct stat before {};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &before), 0);
    IniFile(path).WriteBool("HG_COMMUNICATION", kKey, true);
    struct stat after {};
    ASSERT_EQ(stat(path.toLocal8Bit().constData(), &after), 0);
    // A write that changes something puts a new inode in place, as the test above shows, so the
    // same number here means that no replacement took place.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST(IniWrite, LinkedFileStaysLinked) {
    TempFolder dir;
    const QString target = dir.File("real.ini");
    const QString link = dir.File("HG.ini");
    WriteBytes(target, OneValue("HG_hide", "0"));
    // The relative target is resolved from the folder of the link. A rename onto the path of the
    // link would turn it into a plain file and leave real.ini with the old value, so the new
    // content has to go to the target.
    ASSERT_EQ(symlink("real.ini", link.toLocal8Bit().constData()), 0);
    IniFile(link).WriteBool("HG_hide", kKey, true);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadBytes(target), OneValue("HG_hide", "1"));
}

TEST(IniWrite, PathThatIsAFolderIsRefused) {
    TempFolder dir;
    const QString path = dir.Path() + "//HG.ini";
    ASSERT_TRUE(QDir(dir.Path()).mkdir("HG.ini"));
    IniFile ini(path);
    try {
        ini.WriteBool("HG_hide", kKey, true);
        // FAIL records the failure and returns from the test, so it does not end up in the handler
        // below.
        FAIL() << "the write was not refused";
    } catch (const HgError& e) {
        // The message carries the path just as the caller gave it, doubled separator included.
        EXPECT_EQ(e.text, "Unable to write to " + path);
    }
    // The refusal must also leave no trace: the folder is still there and nothing was put into it.
    EXPECT_TRUE(QFileInfo(dir.File("HG.ini")).isDir());
    EXPECT_TRUE(QDir(dir.File("HG.ini")).isEmpty());
}

} // namespace
