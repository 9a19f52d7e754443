/*
 * Holds the table of check kinds against the things that must agree with it: the parser, the
 * check-config text and the manual page. The first test runs a smallest valid section of each kind
 * through its table row and through ParseChecksConfig(). The other two walk the keys, once for
 * clashes between common and own keys and once for their place on the page. A new kind therefore
 * needs a row in kMinimal and an entry on the page.
 */
#include "checks/CheckKinds.h"
#include "checks/ChecksConfig.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// For each kind, the smallest section the parser takes, and what check-config says of it.
struct Minimal {
    // section holds just the required keys, so what told says beyond them comes from defaults,
    // such as the user nobody or the 5m of a file check.
    CheckSpec::Kind kind;
    const char* section;
    const char* told;
};
const Minimal kMinimal[] = {
    {CheckSpec::Kind::Command, "[command]\nrun=/bin/true\n", "runs /bin/true as nobody"},
    {CheckSpec::Kind::File, "[file]\npath=/var/log/miner.log\n",
     "healthy while /var/log/miner.log was modified less than 5m ago"},
    {CheckSpec::Kind::Load, "[load]\nmax-load-5=8\n", "the 5-minute load is at most 8"},
    {CheckSpec::Kind::Memory, "[memory]\nmin-available=200M\n", "at least 200.0 MiB"},
    {CheckSpec::Kind::Ping, "[ping]\nhost=10.0.0.1\n", "healthy while one of 10.0.0.1 answers"},
    {CheckSpec::Kind::Temperature, "[temperature]\nsensor=amdgpu temp1\nmax=90C\n",
     "healthy while amdgpu temp1 is at most 90°C"},
    {CheckSpec::Kind::Pidfile, "[pidfile]\npath=/run/miner.pid\n",
     "healthy while the process named in /run/miner.pid runs"},
};

} // namespace

// Each kind one row, found by its word; a section of it is parsed, checked for what it lacks
// and told by that row.
TEST(CheckKinds, EachKindIsOneRowThatTheParserAndCheckConfigRead) {
    // Stops here on a mismatch, since the loop below would pass over a kind that has no case.
    ASSERT_EQ(CheckKinds().size(), std::size(kMinimal)) << "a kind without a case here";
    for (const Minimal& m : kMinimal) {
        const CheckKind& row = KindOf(m.kind);
        SCOPED_TRACE(row.word);
        EXPECT_EQ(row.kind, m.kind);
        // Compares addresses: both lookups must lead to the same row, not to an equal copy.
        EXPECT_EQ(KindNamed(QLatin1String(row.word)), &row);
        EXPECT_FALSE(row.lacks(CheckSpec{}).isEmpty()) << "a bare section must lack something";
        // A row has a read function exactly when its probe is Read, so code that goes by the probe
        // can call it without a null check.
        EXPECT_EQ(row.probe == CheckKind::Probe::Read, row.read != nullptr);

        QString error;
        // An [action] is added because the parser refuses checks without one.
        const auto config = ParseChecksConfig(QByteArray(m.section) + "[action]\ndo=log\n", &error);
        ASSERT_TRUE(config) << error.toStdString();
        ASSERT_EQ(config->checks.size(), 1u);
        const CheckSpec& c = config->checks.front();
        EXPECT_EQ(c.kind, m.kind);
        // The section gives no interval or fail-after, so both must come from the row.
        EXPECT_EQ(c.interval, row.interval);
        EXPECT_EQ(c.failAfter, row.failAfter);
        EXPECT_TRUE(row.lacks(c).isEmpty()) << row.lacks(c).toStdString();
        EXPECT_TRUE(row.describe(c).contains(QString::fromUtf8(m.told)))
            << row.describe(c).toStdString();
        EXPECT_TRUE(DescribeChecks(*config).contains(row.describe(c)));
    }
    EXPECT_EQ(KindNamed(QStringLiteral("disk")), nullptr);
    EXPECT_EQ(KindNamed(QStringLiteral("Command")), nullptr) << "the parser folds case first";
}

// A key is a kind's own or every kind's, never both: the parser would take the first and the
// other row would never be read.
TEST(CheckKinds, NoKeyIsBothAKindsAndEveryKinds) {
    QSet<QString> common;
    for (const CheckKey& key : CommonCheckKeys()) {
        EXPECT_FALSE(common.contains(QLatin1String(key.key))) << key.key;
        common.insert(QLatin1String(key.key));
    }
    for (const CheckKind& kind : CheckKinds()) {
        // Fresh for each kind, as two kinds may share a key: file and pidfile both have path.
        QSet<QString> own;
        for (const CheckKey& key : kind.keys) {
            EXPECT_FALSE(common.contains(QLatin1String(key.key))) << kind.word << " " << key.key;
            EXPECT_FALSE(own.contains(QLatin1String(key.key))) << kind.word << " " << key.key;
            own.insert(QLatin1String(key.key));
        }
    }
}

// checks.conf(5) tells every kind and every key of the table.
TEST(CheckKinds, ThePageTellsEveryKindAndKeyOfTheTable) {
    // HG_SOURCE_DIR must point at the source tree; without it the path starts at /packaging and
    // the open fails.
    QFile f(qEnvironmentVariable("HG_SOURCE_DIR") + QStringLiteral("/packaging/checks.conf.5"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The page writes hyphens as \-, so they are turned back before keys such as fail-after can be
    // found.
    const QString page = QString::fromUtf8(f.readAll()).replace(QStringLiteral("\\-"), "-");
    for (const CheckKey& key : CommonCheckKeys()) {
        EXPECT_TRUE(page.contains(QLatin1String(key.key) + QStringLiteral(" = "))) << key.key;
    }
    for (const CheckKind& kind : CheckKinds()) {
        EXPECT_TRUE(page.contains(QStringLiteral("[%1]").arg(QLatin1String(kind.word))))
            << kind.word;
        for (const CheckKey& key : kind.keys) {
            EXPECT_TRUE(page.contains(QLatin1String(key.key) + QStringLiteral(" = ")))
                << kind.word << " " << key.key;
        }
    }
}
