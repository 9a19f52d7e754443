/*
 * Checks how checks.conf is read, from durations and byte sizes through sections, quoting and
 * limits to the users and programs it names. ParseChecksConfig() turns the text into a config or
 * returns nothing and puts the reason in error. DescribeChecks() lists a config for the reader,
 * and QuoteWords() and SplitWords() must undo each other so that the listing shows the words that
 * run. CheckOnSystem() is a later step on a parsed config, tested here against a fake system.
 */
#include "core/checks/ChecksConfig.h"
#include "core/checks/Duration.h"
#include "core/checks/ChecksSystem.h"
#include "core/checks/ShellWords.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(Duration, TheFilesUnitsAndWhatIsRefused) {
    struct Case {
        const char* text;
        // An empty optional means the text is refused, which differs from a duration of zero.
        std::optional<std::chrono::seconds> want;
    };
    // A number with one unit letter of either case, or none for seconds; blanks around it are
    // dropped but not inside. Zero, signs and fractions are refused. There is an upper limit too:
    // 2d passes and 8d doesn't, and a huge count of hours must be refused rather than wrap round
    // to something small.
    const Case cases[] = {
        {"30s", 30s},    {"5m", 300s}, {"1h", 3600s}, {"2d", 172800s}, {"45", 45s},
        {" 10M ", 600s}, {"0s", {}},   {"-5m", {}},   {"5x", {}},      {"m", {}},
        {"", {}},        {"1.5m", {}}, {"5 m", {}},   {"8d", {}},      {"99999999999999h", {}}};
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDuration(QString::fromLatin1(c.text)), c.want) << c.text;
    }
    // Sizes go by powers of 1024: 200M is 200 * 1048576 = 209715200 bytes. The suffix is a single
    // letter, so 200MB is refused, and so is a size of zero.
    EXPECT_EQ(ParseByteSize(u"200M"), 200LL << 20);
    EXPECT_EQ(ParseByteSize(u"1G"), 1LL << 30);
    EXPECT_EQ(ParseByteSize(u"512k"), 512LL << 10);
    EXPECT_EQ(ParseByteSize(u"4096"), 4096);
    EXPECT_FALSE(ParseByteSize(u"200MB").has_value());
    EXPECT_FALSE(ParseByteSize(u"0M").has_value());
    // 90 s is split into 1 minute and 30 seconds. Parts that are zero are left out, so an hour is
    // "1h" and not "1h0m0s".
    EXPECT_EQ(DurationText(90s), QStringLiteral("1m30s"));
    EXPECT_EQ(DurationText(3600s), QStringLiteral("1h"));
}

TEST(ChecksConfig, AMiningRigsFile) {
    QString error;
    // The text mixes what the parser has to put up with: both comment signs, blank lines, blanks
    // around "=", and upper case in a section and a key.
    const auto config = ParseChecksConfig("# the rig\n"
                                          "[command]\n"
                                          "run = /usr/local/bin/hashrate-ok --min \"100 MH/s\"\n"
                                          "user = miner\n"
                                          "interval = 1m\n"
                                          "timeout = 20s\n"
                                          "fail-after = 10m\n"
                                          "\n"
                                          "[FILE]\n"
                                          "Path = /var/log/miner.log\n"
                                          "max-age = 5m\n"
                                          "; load and memory\n"
                                          "[load]\nmax-load-5 = 12.5\n"
                                          "[memory]\nmin-available = 200M\n"
                                          "[action]\n"
                                          "repair = /bin/systemctl restart miner\n"
                                          "do = reboot-then-reset\n"
                                          "escalate-after = 3m\n",
                                          &error);
    ASSERT_TRUE(config) << error.toStdString();
    // The [action] section is not counted among the checks. The checks keep the order of the file,
    // which the indexes below rely on.
    ASSERT_EQ(config->checks.size(), 4u);
    const CheckSpec& cmd = config->checks[0];
    EXPECT_EQ(cmd.kind, CheckSpec::Kind::Command);
    // The quotes are gone and "100 MH/s" is still one argument despite its blank.
    EXPECT_EQ(cmd.argv, (QStringList{"/usr/local/bin/hashrate-ok", "--min", "100 MH/s"}));
    EXPECT_EQ(cmd.user, QStringLiteral("miner"));
    EXPECT_EQ(cmd.interval, 60s);
    EXPECT_EQ(cmd.timeout, 20s);
    EXPECT_EQ(cmd.failAfter, 600s);
    EXPECT_EQ(config->checks[1].path, QStringLiteral("/var/log/miner.log"));
    EXPECT_EQ(config->checks[1].maxAge, 300s);
    EXPECT_DOUBLE_EQ(config->checks[2].maxLoad5, 12.5);
    EXPECT_EQ(config->checks[3].minAvailable, 200LL << 20);
    EXPECT_EQ(config->action.what, ActionSpec::Do::RebootThenReset);
    EXPECT_EQ(config->action.repair, (QStringList{"/bin/systemctl", "restart", "miner"}));
    EXPECT_EQ(config->action.escalateAfter, 180s);
    const QString described = DescribeChecks(*config);
    EXPECT_TRUE(described.contains(QStringLiteral("as miner"))) << described.toStdString();
    EXPECT_TRUE(described.contains(QStringLiteral("reboot-then-reset"))) << described.toStdString();
}

TEST(ChecksConfig, DefaultsOfACommandCheck) {
    QString error;
    // run is the one key a command section can't do without; the rest is left to the defaults
    // tested below.
    const auto config = ParseChecksConfig("[command]\nrun=/bin/true\n[action]\ndo=reset\n", &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->checks[0].user, QStringLiteral("nobody"));
    EXPECT_EQ(config->checks[0].interval, 30s);
    EXPECT_EQ(config->checks[0].timeout, 10s);
    EXPECT_EQ(config->checks[0].failAfter, 300s);
    EXPECT_EQ(config->action.what, ActionSpec::Do::Reset);
}

// Every kind takes a timeout for its probe, 10 s when none is given.
TEST(ChecksConfig, EveryKindTakesATimeout) {
    QString error;
    const auto config =
        ParseChecksConfig("[file]\npath=/x\ntimeout=3s\n[load]\nmax-load-5=3\ntimeout=4s\n"
                          "[memory]\nmin-available=1G\ntimeout=5s\n[ping]\nhost=127.0.0.1\n"
                          "timeout=6s\n[command]\nrun=/bin/true\ntimeout=7s\n[file log]\n"
                          "path=/y\n[action]\ndo=reset\n",
                          &error);
    ASSERT_TRUE(config) << error.toStdString();
    ASSERT_EQ(config->checks.size(), 6u);
    // In the order of the sections. The sixth, [file log], gives no timeout and must get the
    // default 10 s, not the 7 s of the section before it.
    const std::chrono::seconds want[] = {3s, 4s, 5s, 6s, 7s, 10s};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(config->checks[i].timeout, want[i]) << config->checks[i].name.toStdString();
    }
}

TEST(ChecksConfig, AnEmptyFileIsNoChecks) {
    QString error;
    const auto config = ParseChecksConfig("# nothing yet\n\n", &error);
    // Success with an empty list, unlike an error, which returns no config. The action may be
    // missing here because there is no check that needs one.
    ASSERT_TRUE(config);
    EXPECT_TRUE(config->checks.empty());
}

// Root runs what the file names: nothing in it is guessed.
TEST(ChecksConfig, WhatIsRefusedAndWhere) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A fault in one line is told with its number; something missing from a section is told with
    // the section's name, as no line holds it. Line faults come first, so several texts do without
    // an [action] and still get their own message. Quoting decides between two refusals: host=a b
    // is two words, while host="a b" is one word that is not a host name. Likewise run= has no
    // value at all, but run="" has one, an empty word that is not an absolute path.
    const Case cases[] = {
        {"[command]\nrun=/bin/true\n", "need [action] do"},
        {"[command]\nrun=/bin/true\n[action]\nrepair=/bin/true\n", "need [action] do"},
        {"[command]\nrun=true\n[action]\ndo=reset\n", "line 2: run \"true\" is not an absolute"},
        {"[command]\nuser=nobody\n[action]\ndo=reset\n", "[command] needs run"},
        {"[file]\nmax-age=5m\n[action]\ndo=reset\n", "[file] needs path"},
        {"[file]\npath=log\n[action]\ndo=reset\n", "line 2: path takes an absolute path"},
        {"[load]\nmax-load-5=-1\n[action]\ndo=reset\n", "line 2: max-load-5"},
        {"[memory]\nmin-available=lots\n[action]\ndo=reset\n", "line 2: min-available"},
        {"[command]\nrun=/bin/true\ninterval=soon\n[action]\ndo=reset\n", "line 3: interval"},
        {"[command]\nrun=/bin/true\nrun=/bin/false\n", "line 3: run is given twice"},
        {"[load]\nmax-load-5=4\n[load]\n", "line 3: [load] is given twice"},
        {"[disk]\n", "line 1: unknown section [disk]"},
        {"[command]\nrun=/bin/true\nrepeat=3\n", "line 3: unknown key repeat in [command]"},
        {"[action]\ndo=explode\n", "line 2: do takes reboot"},
        {"[action]\ndo=reset\n", "[action] without any check"},
        {"run=/bin/true\n", "line 1: \"run\" comes before any section"},
        {"[command\n", "line 1: a section line"},
        {"[command]\nrun\n", "line 2: \"run\" is not \"key = value\""},
        {"[command]\nrun=\n", "line 2: run has no value"},
        {"[ping]\nhost=pool\n", "need [action] do"},
        {"[ping]\ninterval=3s\n[action]\ndo=reset\n", "[ping] needs host"},
        {"[ping]\nhost=a b\n[action]\ndo=reset\n", "line 2: host takes one word, not 2"},
        {"[ping]\nhost=\"a b\"\n[action]\ndo=reset\n", "line 2: host takes one name"},
        {"[command]\nrun=/bin/true \"open\n", "line 2: run: "},
        {"[command]\nrun=\"\"\n[action]\ndo=reset\n", "line 2: run \"\" is not an absolute"},
        {"[command]\nrun=/bin/true\nuser=''\n", "line 3: user takes a user's name"},
        {"[command]\nrun=/bin/true\nuser=a b\n", "line 3: user takes one word, not 2"},
        {"[action]\ndo=\"reset now\"\n", "line 2: do takes reboot"},
        {"[load]\n[action]\ndo=reset\n", "[load] needs max-load-1, max-load-5 or max-load-15"},
        {"[load]\nmax-load-15=0\n[action]\ndo=reset\n", "line 2: max-load-15 takes a number"},
        {"[temperature]\nmax=90C\n[action]\ndo=reset\n", "[temperature] needs sensor and max"},
        {"[temperature]\nsensor=amdgpu\n[action]\ndo=reset\n", "line 2: sensor takes an hwmon"},
        {"[temperature]\nsensor=amdgpu temp1\nmax=hot\n[action]\ndo=reset\n",
         "line 3: max takes degrees Celsius"},
        {"[pidfile]\npath=miner.pid\n[action]\ndo=reset\n", "line 2: path takes an absolute"},
        {"[pidfile]\n[action]\ndo=reset\n", "[pidfile] needs path"},
        {"[memory]\nmin-available=1M\nrepair-max=11\n[action]\ndo=reset\n",
         "line 3: repair-max takes a number from 0 to 10"},
        {"[memory]\nmin-available=1M\nrepair-timeout=1m\n[action]\ndo=reset\n",
         "[memory] has repair-timeout or repair-max but no repair"},
        {"[memory]\nmin-available=1M\nrepair=true\n[action]\ndo=reset\n",
         "line 3: repair \"true\" is not an absolute"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(ParseChecksConfig(c.text, &error).has_value()) << c.text;
        // Just a part of the message is compared, so its ending can be reworded. The part must
        // still name the right line or section, or a text refused for another reason would pass.
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error)))
            << c.text << " -> " << error.toStdString();
    }
}

// checks.conf(5) tells every section and key the file takes.
TEST(ChecksConfig, ThePageDescribesEveryKey) {
    QFile f(qEnvironmentVariable("HG_SOURCE_DIR") + QStringLiteral("/packaging/checks.conf.5"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(f.readAll()).replace(QStringLiteral("\\-"), "-");
    // Written out by hand and not taken from the key table, so a key that vanishes from the table
    // and the page together is still noticed here.
    for (const char* word : {"[command]",
                             "[file]",
                             "[load]",
                             "[memory]",
                             "[action]",
                             "interval = ",
                             "fail-after = ",
                             "run = ",
                             "user = ",
                             "timeout = ",
                             "path = ",
                             "max-age = ",
                             "max-load-5 = ",
                             "min-available = ",
                             "do = ",
                             "repair = ",
                             "escalate-after = ",
                             "reboot-then-reset",
                             "[ping]",
                             "host = ",
                             "[temperature]",
                             "sensor = ",
                             "max = ",
                             "[pidfile]",
                             "max-load-1 = ",
                             "max-load-15 = ",
                             "repair-timeout = ",
                             "repair-max = ",
                             "log"}) {
        EXPECT_TRUE(page.contains(QLatin1String(word))) << word;
    }
    // Each is taken by the parser, too.
    QString error;
    // The counterpart to the page: keys from the list above in one file, which the parser has to
    // accept.
    EXPECT_TRUE(ParseChecksConfig("[command]\nrun=/bin/true\nuser=nobody\ninterval=1m\n"
                                  "timeout=5s\nfail-after=2m\n[file]\npath=/x\nmax-age=1m\n"
                                  "[load]\nmax-load-5=3\n[memory]\nmin-available=1G\n"
                                  "[action]\nrepair=/bin/true\ndo=reboot-then-reset\n"
                                  "escalate-after=1m\n",
                                  &error))
        << error.toStdString();
}

// The new kinds and limits as the file writes them.
TEST(ChecksConfig, TemperaturePidfileLoadsAndRepairs) {
    QString error;
    // The sensor is written with two blanks and max once with a C and once without, to show that
    // both forms of each are taken.
    const auto config = ParseChecksConfig("[temperature gpu]\nsensor = amdgpu  temp1\nmax = 90C\n"
                                          "repair = /usr/local/bin/fans-up\nrepair-timeout = 20s\n"
                                          "repair-max = 3\n"
                                          "[temperature cpu]\nsensor = /sys/class/hwmon/hwmon0/"
                                          "temp1_input\nmax = 85.5\n"
                                          "[pidfile]\npath = /run/miner.pid\n"
                                          "[load]\nmax-load-1 = 40\nmax-load-15 = 16\n"
                                          "[action]\nrepair = /bin/true\nrepair-max = 2\n"
                                          "repair-timeout = 2m\ndo = log\n",
                                          &error);
    ASSERT_TRUE(config) << error.toStdString();
    ASSERT_EQ(config->checks.size(), 4u);
    const CheckSpec& gpu = config->checks[0];
    EXPECT_EQ(gpu.kind, CheckSpec::Kind::Temperature);
    // The two words are joined again with one blank, whatever stood between them in the file.
    EXPECT_EQ(gpu.sensor, QStringLiteral("amdgpu temp1"));
    EXPECT_DOUBLE_EQ(gpu.maxCelsius, 90);
    EXPECT_EQ(gpu.repair, QStringList{QStringLiteral("/usr/local/bin/fans-up")});
    EXPECT_EQ(gpu.repairTimeout, 20s);
    EXPECT_EQ(gpu.repairMax, 3);
    // A full path is the other form a sensor can take, in place of a chip and an input name.
    EXPECT_EQ(config->checks[1].sensor, QStringLiteral("/sys/class/hwmon/hwmon0/temp1_input"));
    EXPECT_DOUBLE_EQ(config->checks[1].maxCelsius, 85.5);
    // Left unset when the file doesn't give it. The key takes 0 as a value, so 0 could not stand
    // for "not given".
    EXPECT_FALSE(config->checks[1].repairMax.has_value());
    EXPECT_EQ(config->checks[2].kind, CheckSpec::Kind::Pidfile);
    EXPECT_EQ(config->checks[2].path, QStringLiteral("/run/miner.pid"));
    EXPECT_DOUBLE_EQ(config->checks[3].maxLoad1, 40);
    // Here 0 does mean "not given": a written limit of 0 is refused, so the two can't be confused.
    EXPECT_DOUBLE_EQ(config->checks[3].maxLoad5, 0);
    EXPECT_DOUBLE_EQ(config->checks[3].maxLoad15, 16);
    // The action's own repair limits are kept apart from those of the gpu check, which are 3 and
    // 20 s.
    EXPECT_EQ(config->action.repairMax, 2);
    EXPECT_EQ(config->action.repairTimeout, 120s);
    EXPECT_EQ(config->action.what, ActionSpec::Do::Log);
    const QString described = DescribeChecks(*config);
    // The load line names the two limits that were given and leaves out the 5-minute one, which is
    // 0.
    for (const char* part :
         {"healthy while amdgpu temp1 is at most 90°C",
          "its repair: runs /usr/local/bin/fans-up "
          "as root (time-out 20s) when a check starts failing, up to 3 times before the action",
          "healthy while the process named in /run/miner.pid runs",
          "healthy while the 1-minute load is at most 40 and the 15-minute load is at most 16",
          "action: log (a dry run"}) {
        // The expected parts hold a degree sign, so they are read as UTF-8; Latin-1 would turn it
        // into two characters.
        EXPECT_TRUE(described.contains(QString::fromUtf8(part))) << part << "\n"
                                                                 << described.toStdString();
    }
}

// A second check of a kind has a name of its own, which the log and check-config use.
TEST(ChecksConfig, NamedSectionsForMoreChecksOfAKind) {
    QString error;
    const auto config = ParseChecksConfig("[command hashrate]\nrun=/usr/local/bin/hashrate-ok 100\n"
                                          "[command  pool]\nrun=/bin/ping -c 3 pool\n"
                                          "[file miner]\npath=/var/log/miner.log\n"
                                          "[action]\ndo=reboot\n",
                                          &error);
    ASSERT_TRUE(config) << error.toStdString();
    ASSERT_EQ(config->checks.size(), 3u);
    // The name is the kind and the label with one blank between. The second section has two blanks
    // in the file and must still become "command pool".
    EXPECT_EQ(config->checks[0].name, QStringLiteral("command hashrate"));
    EXPECT_EQ(config->checks[1].name, QStringLiteral("command pool"));
    EXPECT_EQ(config->checks[1].kind, CheckSpec::Kind::Command);
    EXPECT_EQ(config->checks[2].kind, CheckSpec::Kind::File);
    // The second header is refused as it is read, before its missing run or the missing [action]
    // could be told.
    EXPECT_FALSE(ParseChecksConfig("[command a]\nrun=/bin/true\n[command a]\n", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("given twice"))) << error.toStdString();
    // A label doesn't make an unknown kind acceptable. error is reused, so the check below also
    // shows that the old message was replaced.
    EXPECT_FALSE(ParseChecksConfig("[disk a]\n", &error));
    EXPECT_TRUE(error.contains(QStringLiteral("unknown section"))) << error.toStdString();
}

// [ping]: host repeats, healthy while one answers; the ping monitor's 3 s and 10 minutes.
TEST(ChecksConfig, APingCheckOfTwoHosts) {
    QString error;
    const auto config = ParseChecksConfig(
        "[ping]\nhost = eu1.pool.example\nhost = 10.0.0.1\n[action]\ndo = reboot\n", &error);
    ASSERT_TRUE(config) << error.toStdString();
    ASSERT_EQ(config->checks.size(), 1u);
    EXPECT_EQ(config->checks[0].kind, CheckSpec::Kind::Ping);
    // host may be repeated, while a second run in one section is an error. The hosts are collected
    // in file order.
    EXPECT_EQ(config->checks[0].hosts, (QStringList{"eu1.pool.example", "10.0.0.1"}));
    // A ping check has defaults of its own; a command check would get 30 s and 300 s.
    EXPECT_EQ(config->checks[0].interval, 3s);
    EXPECT_EQ(config->checks[0].failAfter, 600s);
}

// The README's mining rig is a file the service takes: the fixture is the README's text byte
// for byte, and it parses to the checks the README describes.
TEST(ChecksConfig, TheReadmesMiningRigIsAccepted) {
    // Both files are found from HG_SOURCE_DIR, which has to be set to the source tree for this
    // test.
    const QString source = qEnvironmentVariable("HG_SOURCE_DIR");
    QFile readme(source + QStringLiteral("/README.md"));
    QFile fixture(source + QStringLiteral("/tests/fixtures/checks/mining-rig.conf"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray text = fixture.readAll();
    const QByteArray doc = readme.readAll();
    const QByteArray head = "sudo tee /etc/hangguard/checks.conf >/dev/null <<'INI'\n";
    const qsizetype start = doc.indexOf(head);
    // indexOf() gives -1 when the command is not in the README. Going on would cut a piece from
    // the wrong place, so the test stops here.
    ASSERT_GE(start, 0);
    // Searched from start on, so an INI line earlier in the README can't be taken for the end.
    const qsizetype end = doc.indexOf("\nINI\n", start);
    ASSERT_GT(end, start);
    // The cut begins after the head, and end is the line break before the closing INI. The + 1
    // keeps that break, which is the last byte of the fixture: for a body of "ab" and a line
    // break, end lies 2 bytes past the head and 3 bytes are taken.
    EXPECT_EQ(doc.mid(start + head.size(), end - start - head.size() + 1), text);
    QString error;
    const auto config = ParseChecksConfig(text, &error);
    ASSERT_TRUE(config.has_value()) << error.toStdString();
    ASSERT_EQ(config->checks.size(), 4u);
    EXPECT_EQ(config->checks[1].name, QStringLiteral("command hashrate"));
    EXPECT_EQ(config->checks[1].argv,
              QStringList({QStringLiteral("/usr/local/bin/hashrate-ok"), QStringLiteral("100")}));
    EXPECT_EQ(config->action.what, ActionSpec::Do::RebootThenReset);
}

// Every value is words by the shell's quoting (GLib's), whatever the key; a word that would
// start a comment is refused rather than dropped, so check-config and the service never differ.
TEST(ChecksConfig, ValuesAreShellWords) {
    struct Case {
        // Raw strings in the table keep each backslash and quote as it would stand in the file.
        const char* run;
        QStringList want;
    };
    // Quotes join blanks into a word and a pair of them with nothing inside is an empty word,
    // which must not be dropped. A # counts as text inside a word, in quotes or after a backslash.
    // $HOME, ~ and * stay as they are, because the words are split like a shell's but nothing is
    // expanded. In 'it'\''s' three pieces without a blank between them make one word, it's.
    const Case cases[] = {
        {R"(/bin/x 'a b' "c d" e\ f "x\"y")", {"/bin/x", "a b", "c d", "e f", "x\"y"}},
        {R"(/bin/x a#b "#c" '#d' \#e)", {"/bin/x", "a#b", "#c", "#d", "#e"}},
        {R"(/bin/x '' "" $HOME ~ *)", {"/bin/x", "", "", "$HOME", "~", "*"}},
        {"/bin/x\ta\t\tb", {"/bin/x", "a", "b"}},
        {R"('/opt/my tools/check' --min "100 MH/s")", {"/opt/my tools/check", "--min", "100 MH/s"}},
        {R"(/bin/x 'it'\''s' a\\b)", {"/bin/x", "it's", "a\\b"}},
        {"/bin/x один \"два три\"", {"/bin/x", "один", "два три"}},
    };
    for (const Case& c : cases) {
        QString error;
        const auto config = ParseChecksConfig(
            QByteArray("[command]\nrun = ") + c.run + "\n[action]\ndo = reset\n", &error);
        ASSERT_TRUE(config) << c.run << ": " << error.toStdString();
        // Compares the whole list, so an extra or lost empty word fails as well as a wrong one.
        EXPECT_EQ(config->checks[0].argv, c.want) << c.run;
    }
    // One-word keys take the same quoting.
    QString error;
    const auto quoted = ParseChecksConfig("[file]\npath = \"/var/log/my miner.log\"\n"
                                          "[command]\nrun=/bin/true\nuser='miner'\n"
                                          "[action]\ndo = \"reset\"\n",
                                          &error);
    ASSERT_TRUE(quoted) << error.toStdString();
    // Quotes let a path hold a blank, which without them would be two words and be refused.
    EXPECT_EQ(quoted->checks[0].path, QStringLiteral("/var/log/my miner.log"));
    EXPECT_EQ(quoted->checks[1].user, QStringLiteral("miner"));
    EXPECT_EQ(quoted->action.what, ActionSpec::Do::Reset);
}

TEST(ChecksConfig, AHashAfterAValueIsRefusedForEveryKey) {
    // In each line an unquoted # begins a word: after a blank or a tab, alone, before text, and
    // after a quoted word.
    const char* const lines[] = {
        "[command]\nrun = /bin/true\nuser = nobody # the default\n",
        "[command]\nrun = /bin/true # quick\n",
        "[command]\nrun = /bin/true\ntimeout = 5s #\n",
        "[command]\nrun = /bin/true\ninterval = 1m\t# often\n",
        "[file]\npath = /var/log/x # the miner\n",
        "[ping]\nhost = 10.0.0.1 # the pool\n",
        "[load]\nmax-load-5 = 4 # cores\n",
        "[memory]\nmin-available = 1G # half\n",
        "[command]\nrun = /bin/true\n[action]\ndo = reset # not reboot\n",
        "[command]\nrun = /bin/true\n[action]\ndo = reset\nrepair = /bin/x \"a\" #b\n",
    };
    for (const char* text : lines) {
        QString error;
        EXPECT_FALSE(ParseChecksConfig(text, &error).has_value()) << text;
        // Several of these texts would be refused for a missing [action] anyway, so the message
        // has to show that the # was the reason.
        EXPECT_TRUE(error.contains(QStringLiteral("comment")))
            << text << " -> " << error.toStdString();
    }
}

// What check-config lists reads back as the words that run.
TEST(ChecksConfig, TheListingQuotesEachWordAsOne) {
    // Words that a careless join would lose or change: an empty one, blanks, both quotes, a
    // leading #, a backslash, a tab, and signs a shell treats specially.
    const QStringList words = {
        "/opt/my tools/check", "plain-word", "",         "a'b", "a\"b", "#x", "$HOME",
        "back\\slash",         "tab\there",  "один два", "a;b", "*"};
    const QString line = QuoteWords(words);
    QString why;
    // The round trip is what counts, not the style of quoting, so the quoted line itself is not
    // compared.
    EXPECT_EQ(SplitWords(line, &why), words) << line.toStdString() << " " << why.toStdString();
    // Words that need no quoting are listed bare, to keep the common case readable.
    EXPECT_EQ(QuoteWords({"/bin/true", "--min", "100"}), QStringLiteral("/bin/true --min 100"));

    QString error;
    const auto config = ParseChecksConfig(
        R"([command]
run = /bin/x "a b" 'c' d\ e "" "f#"
user = "nobody"
[action]
do = reset
)",
        &error);
    ASSERT_TRUE(config) << error.toStdString();
    const QString listed = DescribeChecks(*config);
    const QString runs = QStringLiteral("runs ");
    // Cuts out the command between "runs " and " as nobody". If the first is missing, from becomes
    // -1 + 5 = 4; if the second is missing, to is -1, and the ASSERT_GT below stops the test
    // before the cut.
    const qsizetype from = listed.indexOf(runs) + runs.size();
    const qsizetype to = listed.indexOf(QStringLiteral(" as nobody"));
    ASSERT_GT(to, from) << listed.toStdString();
    // The expected words are /bin/x, "a b", "c", "d e", an empty word and "f#", taken from the
    // config itself so that the listing is held against what would run.
    EXPECT_EQ(SplitWords(listed.mid(from, to - from), &why), config->checks[0].argv)
        << listed.toStdString();
}

// A byte the listing would not show must not change what runs: the file is refused at its line.
TEST(ChecksConfig, NulControlCharactersAndBrokenUtf8AreRefused) {
    struct Case {
        // A QByteArray rather than a const char*, since one of the texts goes on after a NUL.
        QByteArray text;
        const char* error;
    };
    const QByteArray head("[command]\nrun=/bin/true\n");
    // The first text needs its length of 47, or QByteArray would end it at the NUL and the
    // sections after it would never reach the parser. The literal with 0x01 is split because the b
    // of "body" would be read as another hex digit. Comments are held to the same rule as values,
    // and c0 80 and ed a0 80 are byte sequences that UTF-8 forbids: an overlong NUL and a
    // surrogate.
    const Case cases[] = {
        {head + QByteArray("user=nobody\0\n[command b]\nrun=/bin/sh\nuser=root\n", 47),
         "line 3: holds a NUL byte"},
        {head + "user=no\x01"
                "body\n",
         "line 3: holds the control character 0x01"},
        {head + "user=\x1b[2Knobody\n", "line 3: holds the control character 0x1b"},
        {head + "user=nobody\x7f\n", "line 3: holds the control character 0x7f"},
        {head + "# a comment \x0b still\n", "line 3: holds the control character 0x0b"},
        {head + "user=nob\rody\n", "line 3: holds the control character 0x0d"},
        {head + "user=\xff\xfe\n", "line 3: is not UTF-8"},
        {head + "user=\xc0\x80\n", "line 3: is not UTF-8"},
        {head + "# \xed\xa0\x80 a lone surrogate\n", "line 3: is not UTF-8"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(ParseChecksConfig(c.text, &error).has_value()) << c.error;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error)))
            << c.error << " -> " << error.toStdString();
    }
    // Tabs, CRLF line ends and UTF-8 text are what editors write.
    QString error;
    // A carriage return is accepted before a line break, though one in the middle of a line is
    // refused above. Tabs are the control characters allowed within a line.
    const auto config = ParseChecksConfig(
        "[command]\r\nrun\t=\t/bin/x \"стоп\"\r\n[action]\r\ndo = reset\r\n", &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->checks[0].argv, (QStringList{"/bin/x", "стоп"}));
}

// Names are compared as logs and metrics show them: case and blanks fold.
TEST(ChecksConfig, SectionsThatFoldToOneNameAreOneGivenTwice) {
    // Each pair differs in blanks, a tab or case alone and folds to one name, "command a" for the
    // first three. The last pair shows that [action] is held to the same rule.
    const char* const pairs[] = {
        "[command a]\nrun=/bin/true\n[command  a]\nrun=/bin/false\n",
        "[command a]\nrun=/bin/true\n[COMMAND A]\nrun=/bin/false\n",
        "[command a]\nrun=/bin/true\n[command\ta]\nrun=/bin/false\n",
        "[command a b]\nrun=/bin/true\n[ command a  b ]\nrun=/bin/false\n",
        "[command]\nrun=/bin/true\n[command ]\nrun=/bin/false\n",
        "[action]\ndo=reset\n[ACTION]\n",
    };
    for (const char* text : pairs) {
        QString error;
        EXPECT_FALSE(ParseChecksConfig(text, &error).has_value()) << text;
        // Without this a text could pass for another reason, as the command pairs have no [action]
        // either.
        EXPECT_TRUE(error.contains(QStringLiteral("is given twice")))
            << text << " -> " << error.toStdString();
    }
    QString error;
    // Folding must not go too far: "pool a" and "pool b" remain two checks, and the stored name is
    // the folded one.
    const auto config = ParseChecksConfig(
        "[command  Pool  A]\nrun=/bin/true\n[command pool b]\nrun=/bin/true\n[action]\ndo=reset\n",
        &error);
    ASSERT_TRUE(config) << error.toStdString();
    EXPECT_EQ(config->checks[0].name, QStringLiteral("command pool a"));
}

TEST(ChecksConfig, AtMostTheCapOfChecks) {
    // Builds a valid file of n checks with two lines each. The numbered names keep them distinct,
    // so the cap is what refuses the file and not a repeated name.
    const auto file = [](size_t n) {
        QByteArray text;
        for (size_t i = 0; i < n; ++i) {
            text += "[file f" + QByteArray::number(qulonglong(i)) + "]\npath=/x\n";
        }
        return text + "[action]\ndo=reset\n";
    };
    QString error;
    // Exactly the cap is still allowed.
    const auto full = ParseChecksConfig(file(kMaxChecks), &error);
    ASSERT_TRUE(full) << error.toStdString();
    EXPECT_EQ(full->checks.size(), kMaxChecks);
    EXPECT_FALSE(ParseChecksConfig(file(kMaxChecks + 1), &error).has_value());
    EXPECT_TRUE(error.contains(
        QStringLiteral("line %1: more than %2 checks").arg(2 * kMaxChecks + 1).arg(kMaxChecks)))
        << error.toStdString();
}

namespace {

// A system of a few users and programs.
class FakeSystem : public ChecksSystem {
public:
    Outcome UserExists(const QString& user) override {
        asked << user;
        // A default Outcome is success; the text given to Fail() must come out in the message that
        // CheckOnSystem() returns.
        return users.contains(user) ? Outcome() : Fail(QStringLiteral("no such user"));
    }
    Outcome Runnable(const QString& path) override {
        asked << path;
        return programs.contains(path) ? Outcome()
                                       : Fail(QStringLiteral("No such file or directory"));
    }
    // Public so that a test can take a user or program away before the check.
    QStringList users{"nobody", "root", "miner"};
    QStringList programs{"/bin/true", "/usr/local/bin/hashrate-ok"};
    QStringList asked;
};

} // namespace

// What a file names must be on the system when it is loaded: a check that could never start
// would otherwise be "valid" and fail at every start.
TEST(ChecksOnSystem, EveryUserAndProgramIsThere) {
    struct Case {
        const char* text;
        // An empty text means the system has all that the file names.
        const char* error;
    };
    // For a program the first word is looked up, so /opt/gone -x is reported as /opt/gone. Repairs
    // are checked as well, both the action's and a check's own, and each message starts with the
    // section that names the missing thing.
    const Case cases[] = {
        {"[command]\nrun=/bin/true\nuser=gone\n[action]\ndo=reset\n",
         "[command]: user gone: no such user"},
        {"[command]\nrun=/bin/true\n[command pool]\nrun=/opt/gone -x\n[action]\ndo=reset\n",
         "[command pool]: run /opt/gone: No such file"},
        {"[file]\npath=/x\n[action]\ndo=reset\nrepair=/usr/sbin/gone\n",
         "[action]: repair /usr/sbin/gone: No such file"},
        {"[file log]\npath=/x\nrepair=/usr/sbin/gone-too\n[action]\ndo=reset\n",
         "[file log]: repair /usr/sbin/gone-too: No such file"},
        {"[command]\nrun=/bin/true\n[action]\ndo=reset\n", ""},
        {"[command h]\nrun=/usr/local/bin/hashrate-ok 100\nuser=miner\n[ping]\nhost=x\n"
         "[action]\ndo=reboot\nrepair=/bin/true\n",
         ""},
    };
    for (const Case& c : cases) {
        QString error;
        const auto config = ParseChecksConfig(c.text, &error);
        // All these texts parse, even those naming things that don't exist: the parser judges the
        // text alone, and the system is asked afterwards.
        ASSERT_TRUE(config) << c.text << error.toStdString();
        FakeSystem system;
        const Outcome there = CheckOnSystem(*config, system);
        // *c.error is the first character, which is 0 for an empty text, so this expects success
        // in just those rows.
        EXPECT_EQ(there.Ok(), *c.error == 0) << c.text << " -> " << there.Why().toStdString();
        if (!there) {
            EXPECT_TRUE(there.Why().contains(QString::fromUtf8(c.error)))
                << c.text << " -> " << there.Why().toStdString();
        }
    }
    // The default user is asked for too.
    QString error;
    FakeSystem system;
    // The file below names no user, so the refusal can come from the default alone.
    system.users.removeAll(QStringLiteral("nobody"));
    // The result is used without a test because the same text was parsed in the table above, where
    // a failure would have ended the test.
    const Outcome there = CheckOnSystem(
        *ParseChecksConfig("[command]\nrun=/bin/true\n[action]\ndo=reset\n", &error), system);
    EXPECT_FALSE(there.Ok());
    EXPECT_TRUE(there.Why().contains(QStringLiteral("user nobody"))) << there.Why().toStdString();
}
