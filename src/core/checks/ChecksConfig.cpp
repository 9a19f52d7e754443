/*
 * Turns the text of a checks file into a ChecksConfig, and a ChecksConfig back into a readable
 * listing. The parser takes the text line by line: the bytes are checked and decoded, a section
 * line opens a check or the action, and a key line is looked up in a table whose row checks the
 * words and stores the value. Rules that need the whole text are tested after the last line. The
 * first failure ends the parse with one message and no config, so a half-filled config never gets
 * out.
 */
#include "core/checks/ChecksConfig.h"

#include "core/checks/Duration.h"
#include "core/checks/ShellWords.h"

#include <QSet>
#include <QStringDecoder>
#include <utility>

namespace {

using Kind = CheckSpec::Kind;

struct KindWord {
    const char* word;
    Kind kind;
};
// The first word of a section name, in lower case, as Section folds the name before it looks here.
// A kind without a row can't be configured.
constexpr KindWord kKinds[] = {{"command", Kind::Command}, {"file", Kind::File},
                               {"load", Kind::Load},       {"memory", Kind::Memory},
                               {"ping", Kind::Ping},       {"temperature", Kind::Temperature},
                               {"pidfile", Kind::Pidfile}};

// Compares exactly; a word without a row gives nullopt, which Section reports as an unknown
// section.
std::optional<Kind> KindOf(const QString& word) {
    for (const KindWord& k : kKinds) {
        if (word == QLatin1String(k.word)) {
            return k.kind;
        }
    }
    return std::nullopt;
}

// Places a kind in a row's mask by its enumerator value: value 2 gives 1 << 2 = 4. The values must
// stay below the number of bits in unsigned.
constexpr unsigned Bit(Kind k) {
    return 1u << unsigned(k);
}
// All bits set, so a kind added later takes the shared keys without a change to their rows.
constexpr unsigned kEveryKind = ~0u;

// The single word of a key that takes one.
bool One(const char* key, const QStringList& words, QString* word, QString* why) {
    // Only the count is tested. The one word may still be empty when the value is a pair of
    // quotes, so a key that needs text must test for that itself.
    if (words.size() != 1) {
        *why = QStringLiteral("%1 takes one word, not %2 (quote a value that holds spaces)")
                   .arg(QLatin1String(key))
                   .arg(words.size());
        return false;
    }
    *word = words.first();
    return true;
}

// Writes the result only on success; a refused value leaves the default in place.
bool DurationOf(const char* key, const QStringList& words, std::chrono::seconds* into,
                QString* why) {
    QString word;
    if (!One(key, words, &word, why)) {
        return false;
    }
    const auto d = ParseDuration(word);
    if (!d) {
        *why = QStringLiteral("%1 takes a duration like 30s, 5m or 1h, not \"%2\"")
                   .arg(QLatin1String(key), word);
        return false;
    }
    *into = *d;
    return true;
}

// A program line: its words, the first an absolute path (root never searches PATH for it).
bool ProgramOf(const char* key, const QStringList& words, QStringList* argv, QString* why) {
    // Needs at least one word, since first() has no answer for an empty list. Only the form of the
    // path is tested, not whether the program exists.
    if (!words.first().startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("%1 \"%2\" is not an absolute path")
                   .arg(QLatin1String(key), words.first());
        return false;
    }
    *argv = words;
    return true;
}

// Repairs before the action in one run of failures, at most.
constexpr int kMaxRepairs = 10;

// A number above 0 (and below any machine's figure), of one word.
bool NumberOf(const char* key, const QStringList& words, double* into, QString* why) {
    QString word;
    if (!One(key, words, &word, why)) {
        return false;
    }
    bool ok = false;
    const double value = word.toDouble(&ok);
    if (!ok || !(value > 0) || value > 1e9) {
        *why = QStringLiteral("%1 takes a number above 0").arg(QLatin1String(key));
        return false;
    }
    *into = value;
    return true;
}

// Unlike NumberOf this takes whole numbers and allows 0: 0 and 10 pass, while -1, 11 and 2.5 are
// refused.
bool RepairMaxOf(const char* key, const QStringList& words, int* into, QString* why) {
    QString word;
    if (!One(key, words, &word, why)) {
        return false;
    }
    bool ok = false;
    const int value = word.toInt(&ok);
    if (!ok || value < 0 || value > kMaxRepairs) {
        *why = QStringLiteral("%1 takes a number from 0 to %2")
                   .arg(QLatin1String(key))
                   .arg(kMaxRepairs);
        return false;
    }
    *into = value;
    return true;
}

// The word goes straight into the target, so a relative path is left there on failure; that has no
// effect, as a failed parse returns no config. An empty word fails the slash test as well.
bool AbsolutePathOf(const char* key, const QStringList& words, QString* into, QString* why) {
    if (!One(key, words, into, why)) {
        return false;
    }
    if (!into->startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("%1 takes an absolute path").arg(QLatin1String(key));
        return false;
    }
    return true;
}

// One row per key a check's section takes: the kinds it belongs to, whether it may be given
// again, and how its words become the check's value.
struct CheckKey {
    const char* key;
    // A mask of Bit() values. A key found under a kind outside its mask is treated as unknown.
    unsigned kinds;
    bool repeats;
    // Must fill *why whenever it returns false, because the caller builds its message from it. The
    // lambdas below capture nothing, which is what lets them convert to this plain pointer.
    bool (*take)(const char* key, const QStringList& words, CheckSpec& c, QString* why);
};

// The lookup takes the first row that fits both key and kind, so a key may have several rows as
// long as their masks don't overlap.
const CheckKey kCheckKeys[] = {
    {"interval", kEveryKind, false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return DurationOf(k, w, &c.interval, why);
     }},
    {"fail-after", kEveryKind, false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return DurationOf(k, w, &c.failAfter, why);
     }},
    {"run", Bit(Kind::Command), false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return ProgramOf(k, w, &c.argv, why);
     }},
    {"user", Bit(Kind::Command), false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         if (!One(k, w, &c.user, why)) {
             return false;
         }
         // One accepts a quoted empty word, which would leave the command without a user name.
         if (c.user.isEmpty()) {
             *why = QStringLiteral("user takes a user's name");
             return false;
         }
         return true;
     }},
    // Every kind: how long a probe may take before it counts as failed.
    {"timeout", kEveryKind, false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return DurationOf(k, w, &c.timeout, why);
     }},
    {"path", Bit(Kind::File) | Bit(Kind::Pidfile), false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return AbsolutePathOf(k, w, &c.path, why);
     }},
    {"max-age", Bit(Kind::File), false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return DurationOf(k, w, &c.maxAge, why);
     }},
    {"max-load-1", Bit(Kind::Load), false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return NumberOf(k, w, &c.maxLoad1, why);
     }},
    {"max-load-5", Bit(Kind::Load), false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return NumberOf(k, w, &c.maxLoad5, why);
     }},
    {"max-load-15", Bit(Kind::Load), false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return NumberOf(k, w, &c.maxLoad15, why);
     }},
    // An hwmon chip's name and one input of it (two words), or a path.
    {"sensor", Bit(Kind::Temperature), false,
     [](const char*, const QStringList& w, CheckSpec& c, QString* why) {
         // One word must be a path; a chip's name alone is refused because it doesn't say which
         // input to read.
         const bool path = w.size() == 1 && w.first().startsWith(QLatin1Char('/'));
         if (!path && (w.size() != 2 || w[0].isEmpty() || w[1].isEmpty())) {
             *why = QStringLiteral("sensor takes an hwmon name and input (amdgpu temp1) or an "
                                   "absolute path");
             return false;
         }
         // Both forms share one string. A leading slash tells a path from a name and input later
         // on, as DescribeChecks does.
         c.sensor = w.join(QLatin1Char(' '));
         return true;
     }},
    {"max", Bit(Kind::Temperature), false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         // Works on a copy because the caller's words are const. The unit is cut from the right,
         // first the C, then the degree sign: "90°C" becomes "90°" and then "90". Plain "90"
         // passes unchanged, and any other word count is left for NumberOf to refuse.
         QStringList words = w;
         if (words.size() == 1) {
             QString& word = words.first();
             if (word.endsWith(QLatin1Char('C'), Qt::CaseInsensitive)) {
                 word.chop(1);
             }
             if (word.endsWith(QChar(0x00b0))) {
                 word.chop(1);
             }
         }
         if (!NumberOf(k, words, &c.maxCelsius, why)) {
             *why = QStringLiteral("max takes degrees Celsius, like 90C");
             return false;
         }
         return true;
     }},
    // A check's own repair, its time-out and its tries, in place of [action]'s.
    {"repair", kEveryKind, false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return ProgramOf(k, w, &c.repair, why);
     }},
    {"repair-timeout", kEveryKind, false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         // Goes through a local because the field is optional and DurationOf fills a plain
         // duration. The field stays empty unless the key is given, and an empty one falls back to
         // the action's time-out.
         std::chrono::seconds timeout{0};
         if (!DurationOf(k, w, &timeout, why)) {
             return false;
         }
         c.repairTimeout = timeout;
         return true;
     }},
    {"repair-max", kEveryKind, false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         int max = 0;
         if (!RepairMaxOf(k, w, &max, why)) {
             return false;
         }
         // Setting the optional keeps a written 0 apart from a key that isn't there: 0 means no
         // repairs for this check, an empty field means the action's figure.
         c.repairMax = max;
         return true;
     }},
    {"min-available", Bit(Kind::Memory), false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         QString word;
         if (!One(k, w, &word, why)) {
             return false;
         }
         const auto bytes = ParseByteSize(word);
         if (!bytes) {
             *why = QStringLiteral("min-available takes a size like 200M or 1G");
             return false;
         }
         c.minAvailable = *bytes;
         return true;
     }},
    // [ping] checks each host given.
    {"host", Bit(Kind::Ping), true,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         QString host;
         if (!One(k, w, &host, why)) {
             return false;
         }
         // A quoted value counts as one word even when it is empty or holds a space, so One alone
         // doesn't make sure of a single host.
         if (host.isEmpty() || host.contains(QLatin1Char(' '))) {
             *why = QStringLiteral("host takes one name or address a line");
             return false;
         }
         // Appends where the other rows assign; this is why the row may repeat. The same host
         // given twice is kept twice.
         c.hosts << host;
         return true;
     }},
};

// Needs no kinds and no repeat flag: there is one [action] section and each of its keys may be
// given once. As in CheckKey, take must fill *why when it fails.
struct ActionKey {
    const char* key;
    bool (*take)(const char* key, const QStringList& words, ActionSpec& a, QString* why);
};

const ActionKey kActionKeys[] = {
    {"do",
     [](const char* k, const QStringList& w, ActionSpec& a, QString* why) {
         QString word;
         if (!One(k, w, &word, why)) {
             return false;
         }
         // Compares with ActionName, so the words accepted here and those in the listing can't
         // drift apart. An action missing from this list can't be chosen, even if ActionName knows
         // it.
         for (const auto what : {ActionSpec::Do::Reboot, ActionSpec::Do::Reset,
                                 ActionSpec::Do::RebootThenReset, ActionSpec::Do::Log}) {
             if (word == ActionName(what)) {
                 a.what = what;
                 return true;
             }
         }
         *why = QStringLiteral("do takes reboot, reset, reboot-then-reset or log");
         return false;
     }},
    {"repair", [](const char* k, const QStringList& w, ActionSpec& a,
                  QString* why) { return ProgramOf(k, w, &a.repair, why); }},
    {"escalate-after", [](const char* k, const QStringList& w, ActionSpec& a,
                          QString* why) { return DurationOf(k, w, &a.escalateAfter, why); }},
    {"repair-timeout", [](const char* k, const QStringList& w, ActionSpec& a,
                          QString* why) { return DurationOf(k, w, &a.repairTimeout, why); }},
    {"repair-max", [](const char* k, const QStringList& w, ActionSpec& a,
                      QString* why) { return RepairMaxOf(k, w, &a.repairMax, why); }},
};

// What a line may hold: UTF-8 text without NUL or other control characters but the tab. A
// byte the listing would not show must not change what runs.
bool PlainText(QByteArray* line, QString* text, QString* why) {
    // Drops one carriage return so that CRLF files parse. One anywhere else in the line is refused
    // below as a control character.
    if (line->endsWith('\r')) {
        line->chop(1);
    }
    for (const char ch : std::as_const(*line)) {
        // Where char is signed, a byte from 0x80 up would be negative, fall below 0x20 and get all
        // non-ASCII text refused.
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0) {
            *why = QStringLiteral("holds a NUL byte");
            return false;
        }
        if ((b < 0x20 && b != '\t') || b == 0x7f) {
            *why = QStringLiteral("holds the control character 0x%1")
                       .arg(unsigned(b), 2, 16, QLatin1Char('0'));
            return false;
        }
    }
    // Stateless makes a sequence cut off at the end of the line an error here, instead of a state
    // that waits for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = utf8(*line);
    // Must follow the assignment above: the decoder's call only returns a proxy, and the decoding
    // happens when it is converted to a QString.
    if (utf8.hasError()) {
        *why = QStringLiteral("is not UTF-8 text");
        return false;
    }
    return true;
}

// Holds the state of one parse and never resets it, so each text needs a new Parser.
class Parser {
public:
    // Returns the config, or nullopt with *error set; *error isn't touched on success.
    std::optional<ChecksConfig> Run(const QByteArray& text, QString* error) {
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            line_ = i + 1;
            QByteArray bytes = lines[i];
            QString line;
            // The bytes are checked first, so Line sees only decoded text. Whichever of the two
            // fails has left its message in why_.
            if (!PlainText(&bytes, &line, &why_) || !Line(line.trimmed())) {
                *error = QStringLiteral("line %1: %2").arg(line_).arg(why_);
                return std::nullopt;
            }
        }
        line_ = 0;
        // What is missing belongs to no single line, so these messages name the section instead of
        // a line number.
        if (!Finish()) {
            *error = why_;
            return std::nullopt;
        }
        return config_;
    }

private:
    // Returns false so that a caller can record the message and give up in one statement.
    bool Fail(const QString& why) {
        why_ = why;
        return false;
    }

    // A comment mark counts only at the start of a line. After a value it isn't cut off here but
    // goes to SplitWords with the rest.
    bool Line(const QString& line) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';'))) {
            return true;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                return Fail(QStringLiteral("a section line ends in \"]\""));
            }
            return Section(line.mid(1, line.size() - 2));
        }
        // The first equals sign divides the line, so a value may hold more of them: "run = /bin/x
        // --a=b" gives the key "run" and the value "/bin/x --a=b".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            return Fail(QStringLiteral("\"%1\" is not \"key = value\"").arg(line));
        }
        // Only the key is folded to lower case; paths, arguments and names in the value keep
        // theirs.
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (section_.isEmpty()) {
            return Fail(QStringLiteral("\"%1\" comes before any section").arg(key));
        }
        if (value.isEmpty()) {
            return Fail(QStringLiteral("%1 has no value").arg(key));
        }
        QString why;
        const auto words = SplitWords(value, &why);
        if (!words) {
            return Fail(QStringLiteral("%1: %2").arg(key, why));
        }
        return section_ == QLatin1String("action") ? ActionKeyLine(key, *words)
                                                   : CheckKeyLine(key, *words);
    }

    // The name the section is known by: case and runs of blanks fold, so two sections that
    // fold to one name are one name given twice (logs and metrics could not tell them apart).
    bool Section(const QString& written) {
        const QString name = written.simplified().toLower();
        if (sections_.contains(name)) {
            return Fail(QStringLiteral("[%1] is given twice").arg(name));
        }
        if (name != QLatin1String("action")) {
            // "[command]", or "[command pool]" for a second check of a kind.
            const std::optional<Kind> kind = KindOf(name.section(QLatin1Char(' '), 0, 0));
            // Only the first word picks the kind, while the whole name stays the check's: "[file
            // logs]" is a File check named "file logs".
            if (!kind) {
                return Fail(QStringLiteral("unknown section [%1]").arg(name));
            }
            // Tested before the new check is added, so exactly kMaxChecks are allowed.
            if (config_.checks.size() >= kMaxChecks) {
                return Fail(QStringLiteral("more than %1 checks").arg(kMaxChecks));
            }
            CheckSpec check;
            check.kind = *kind;
            check.name = name;
            // Set before the section's keys are read, so interval and fail-after lines still
            // replace these values.
            if (*kind == Kind::Ping) {
                // The ping monitor's own period and the wait for a network that went.
                check.interval = std::chrono::seconds(3);
                check.failAfter = std::chrono::seconds(600);
            }
            // Added while still empty: the key lines that follow fill it in place through
            // checks.back().
            config_.checks.push_back(check);
        }
        sections_.insert(name);
        section_ = name;
        // Keys are unique within a section only; without this a second check couldn't give its own
        // interval.
        keys_.clear();
        return true;
    }

    bool Given(const QString& key, bool repeats) {
        if (keys_.contains(key) && !repeats) {
            return Fail(QStringLiteral("%1 is given twice in [%2]").arg(key, section_));
        }
        keys_.insert(key);
        return true;
    }

    bool Unknown(const QString& key) {
        return Fail(QStringLiteral("unknown key %1 in [%2]").arg(key, section_));
    }

    // back() is the check of the open section: each accepted section but [action] adds one,
    // [action] lines don't come here, and a section can't be opened again.
    bool CheckKeyLine(const QString& key, const QStringList& words) {
        CheckSpec& c = config_.checks.back();
        for (const CheckKey& row : kCheckKeys) {
            // The kind must fit too, so "host" in [load] matches no row and is reported as
            // unknown.
            if (key != QLatin1String(row.key) || (row.kinds & Bit(c.kind)) == 0) {
                continue;
            }
            QString why;
            // Given sets its own message, so Fail(why) runs only when the row refused the words. A
            // repeated key is refused before it can overwrite the first value.
            return Given(key, row.repeats) && (row.take(row.key, words, c, &why) || Fail(why));
        }
        return Unknown(key);
    }

    bool ActionKeyLine(const QString& key, const QStringList& words) {
        for (const ActionKey& row : kActionKeys) {
            if (key != QLatin1String(row.key)) {
                continue;
            }
            QString why;
            if (!Given(key, false) || !row.take(row.key, words, config_.action, &why)) {
                // An empty why means Given refused the key and why_ already holds the message;
                // calling Fail would wipe it.
                return why.isEmpty() ? false : Fail(why);
            }
            // "do" must be written out: a file that forgets it must not reboot by a default.
            actionDo_ = actionDo_ || key == QLatin1String("do");
            return true;
        }
        return Unknown(key);
    }
    // Sections and keys may come in any order, so required keys and rules between sections can
    // only be tested once all lines are read.
    bool Finish() {
        for (const CheckSpec& c : config_.checks) {
            const QString& n = c.name;
            if (c.kind == Kind::Command && c.argv.isEmpty()) {
                return Fail(QStringLiteral("[%1] needs run").arg(n));
            }
            if (c.kind == Kind::File && c.path.isEmpty()) {
                return Fail(QStringLiteral("[%1] needs path").arg(n));
            }
            // One limit is enough. A limit of 0 or less counts as not given, which no written
            // value can be, since NumberOf refuses those.
            if (c.kind == Kind::Load && c.maxLoad1 <= 0 && c.maxLoad5 <= 0 && c.maxLoad15 <= 0) {
                return Fail(
                    QStringLiteral("[%1] needs max-load-1, max-load-5 or max-load-15").arg(n));
            }
            if (c.kind == Kind::Temperature && (c.sensor.isEmpty() || c.maxCelsius <= 0)) {
                return Fail(QStringLiteral("[%1] needs sensor and max").arg(n));
            }
            if (c.kind == Kind::Pidfile && c.path.isEmpty()) {
                return Fail(QStringLiteral("[%1] needs path").arg(n));
            }
            // Tests whether the optionals are set, not their values, so "repair-max = 0" counts as
            // given. A repair in [action] is enough, even when that section comes after the check.
            if ((c.repairTimeout || c.repairMax) && c.repair.isEmpty() &&
                config_.action.repair.isEmpty()) {
                return Fail(
                    QStringLiteral("[%1] has repair-timeout or repair-max but no repair").arg(n));
            }
            if (c.kind == Kind::Ping && c.hosts.isEmpty()) {
                return Fail(QStringLiteral("[%1] needs host").arg(n));
            }
            if (c.kind == Kind::Memory && c.minAvailable <= 0) {
                return Fail(QStringLiteral("[%1] needs min-available").arg(n));
            }
        }
        const bool hasDo = sections_.contains(QStringLiteral("action")) && actionDo_;
        // A text with neither checks nor [action] passes both tests and gives a config that runs
        // nothing.
        if (!config_.checks.empty() && !hasDo) {
            return Fail(QStringLiteral("the checks need [action] do"));
        }
        if (config_.checks.empty() && sections_.contains(QStringLiteral("action"))) {
            return Fail(QStringLiteral("[action] without any check"));
        }
        return true;
    }

    ChecksConfig config_;
    // Folded names of all sections so far, kept for the whole text to find one given twice.
    QSet<QString> sections_;
    // Keys seen in the open section only.
    QSet<QString> keys_;
    QString section_;
    QString why_;
    int line_ = 0;
    bool actionDo_ = false;
};

} // namespace

std::optional<ChecksConfig> ParseChecksConfig(const QByteArray& text, QString* error) {
    return Parser().Run(text, error);
}

// Serves both ways: the parser matches the value of "do" against these words and the listing
// prints them. Changing one changes which files are accepted.
QString ActionName(ActionSpec::Do what) {
    switch (what) {
    case ActionSpec::Do::Reboot:
        return QStringLiteral("reboot");
    case ActionSpec::Do::Reset:
        return QStringLiteral("reset");
    case ActionSpec::Do::RebootThenReset:
        return QStringLiteral("reboot-then-reset");
    case ActionSpec::Do::Log:
        return QStringLiteral("log");
    }
    // Reached only by a value that is none of the enumerators; it gives a null string.
    return {};
}

namespace {

// The time-out and the tries must be the ones in force: the caller settles between a check's own
// values and the action's before it calls.
QString RepairText(const QStringList& repair, std::chrono::seconds timeout, int max) {
    return QStringLiteral("runs %1 as root (time-out %2) when a check starts failing, up to %3 "
                          "times before the action")
        .arg(QuoteWords(repair), DurationText(timeout))
        .arg(max);
}

} // namespace

// Expects a config that passed the parser. A Load check without any limit, for one, would get a
// sentence with nothing after "healthy while".
QString DescribeChecks(const ChecksConfig& config) {
    if (config.checks.empty()) {
        return QStringLiteral("no checks: nothing runs\n");
    }
    QString out;
    for (const CheckSpec& c : config.checks) {
        QString what;
        switch (c.kind) {
        case Kind::Command:
            what = QStringLiteral("runs %1 as %2, time-out %3, healthy while it exits 0")
                       .arg(QuoteWords(c.argv), QuoteWords({c.user}), DurationText(c.timeout));
            break;
        case Kind::File:
            what = QStringLiteral("healthy while %1 was modified less than %2 ago")
                       .arg(QuoteWords({c.path}), DurationText(c.maxAge));
            break;
        case Kind::Load: {
            QStringList limits;
            const std::pair<int, double> spans[] = {
                {1, c.maxLoad1}, {5, c.maxLoad5}, {15, c.maxLoad15}};
            for (const auto& [minutes, limit] : spans) {
                // Limits that weren't given are left out. With 8 for one minute and 4 for fifteen
                // the text reads "the 1-minute load is at most 8 and the 15-minute load is at most
                // 4".
                if (limit > 0) {
                    limits << QStringLiteral("the %1-minute load is at most %2")
                                  .arg(minutes)
                                  .arg(limit);
                }
            }
            what = QStringLiteral("healthy while ") + limits.join(QStringLiteral(" and "));
            break;
        }
        case Kind::Temperature:
            // A path is quoted like any other word. A name and input stay bare, since they are two
            // words joined by a space and quotes would show them as one.
            what =
                QStringLiteral("healthy while %1 is at most %2°C")
                    .arg(c.sensor.startsWith(QLatin1Char('/')) ? QuoteWords({c.sensor}) : c.sensor)
                    .arg(c.maxCelsius);
            break;
        case Kind::Pidfile:
            what = QStringLiteral("healthy while the process named in %1 runs")
                       .arg(QuoteWords({c.path}));
            break;
        case Kind::Ping: {
            QStringList hosts;
            for (const QString& h : c.hosts) {
                hosts << QuoteWords({h});
            }
            what = QStringLiteral("healthy while one of %1 answers").arg(hosts.join(u", "));
            break;
        }
        case Kind::Memory:
            // Converted to double before dividing so that part of a MiB isn't lost: 1572864 bytes
            // print as 1.5, 209715200 as 200.0.
            what = QStringLiteral("healthy while at least %1 MiB are available")
                       .arg(double(c.minAvailable) / (1 << 20), 0, 'f', 1);
            break;
        }
        out += QStringLiteral("check %1: every %2, %3; failing after %4 of failures\n")
                   .arg(c.name, DurationText(c.interval), what, DurationText(c.failAfter));
        // Only a check with its own repair gets this line. A time-out or number of tries it
        // doesn't set is shown with the action's value.
        if (!c.repair.isEmpty()) {
            out +=
                QStringLiteral("  its repair: %1\n")
                    .arg(RepairText(c.repair, c.repairTimeout.value_or(config.action.repairTimeout),
                                    c.repairMax.value_or(config.action.repairMax)));
        }
    }
    const ActionSpec& a = config.action;
    if (!a.repair.isEmpty()) {
        out +=
            QStringLiteral("repair: %1\n").arg(RepairText(a.repair, a.repairTimeout, a.repairMax));
    }
    out += QStringLiteral("action: %1").arg(ActionName(a.what));
    // The wait is printed only here because it plays no part in the other actions.
    if (a.what == ActionSpec::Do::RebootThenReset) {
        out += QStringLiteral(", the reset %1 after the reboot was asked for")
                   .arg(DurationText(a.escalateAfter));
    } else if (a.what == ActionSpec::Do::Log) {
        out += QStringLiteral(" (a dry run: a failing check is only logged and exported)");
    }
    out += QLatin1Char('\n');
    return out;
}
