// libFuzzer target of checks.conf's parser: any bytes parse or are refused without a fault; what
// is taken has the file's own limits (names unique, at most kMaxChecks, programs absolute), and
// each program's words as check-config lists them read back as the same words.
#include "checks/ChecksConfig.h"
#include "checks/ShellWords.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void ReadsBack(const QStringList& words) {
    QString why;
    Check(SplitWords(QuoteWords(words), &why) == words);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto config = ParseChecksConfig(bytes, &error);
    Check(config.has_value() == error.isEmpty());
    if (config) {
        Check(config->checks.size() <= kMaxChecks);
        QSet<QString> names;
        for (const CheckSpec& c : config->checks) {
            Check(!names.contains(c.name));
            names.insert(c.name);
            Check(c.name == c.name.simplified().toLower());
            if (c.kind == CheckSpec::Kind::Command) {
                Check(!c.argv.isEmpty() && c.argv.first().startsWith(QLatin1Char('/')));
                ReadsBack(c.argv);
            }
        }
        if (!config->action.repair.isEmpty()) {
            ReadsBack(config->action.repair);
        }
        Check(!DescribeChecks(*config).isEmpty());
    }
    // The word rule alone, on the whole input as one value.
    QString why;
    if (const auto words = SplitWords(QString::fromUtf8(bytes), &why)) {
        ReadsBack(*words);
    }
    return 0;
}
