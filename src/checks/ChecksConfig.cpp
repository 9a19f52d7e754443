/*
 * Reads the text of the checks' configuration into a ChecksConfig, stopping at the first error,
 * and tells a finished one in plain words. Parser takes the text line by line: a section line
 * opens a section, and the key lines after it fill either the newest check or the action. What a
 * key means comes from tables, those of the checks being in CheckKinds. Rules that need the whole
 * file, such as a missing key or a missing action, wait for Finish after the last line. The names
 * of the actions are shared by reading and telling, so both use the same words.
 */
#include "checks/ChecksConfig.h"

#include "checks/CheckKinds.h"
#include "checks/ConfigWords.h"
#include "checks/Duration.h"
#include "checks/ShellWords.h"

#include <QSet>
#include <QStringDecoder>
#include <utility>

namespace {

using namespace checkwords;

// Like CheckKey but for [action], and with no repeats field: ActionKeyLine lets none of these keys
// be given again.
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
         // Matches against ActionName, so the words read here are the ones DescribeChecks prints.
         // A new action needs a place in this list, in ActionName and in the message below.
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
    // Lets files with CRLF line ends through. One CR is dropped, at the end; any other is refused
    // below as control character 0x0d.
    if (line->endsWith('\r')) {
        line->chop(1);
    }
    for (const char ch : std::as_const(*line)) {
        // Where char is signed, a UTF-8 byte such as 0xc3 is negative and would pass for a control
        // character below 0x20.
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
    // Stateless makes a sequence cut off at the end of the line an error, in place of being held
    // for a next call. The error shows only once the text has been decoded, so hasError comes
    // after the assignment.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *text = utf8(*line);
    if (utf8.hasError()) {
        *why = QStringLiteral("is not UTF-8 text");
        return false;
    }
    return true;
}

// Good for one text: nothing resets the sections and checks gathered, so each parse takes a new
// Parser.
class Parser {
public:
    std::optional<ChecksConfig> Run(const QByteArray& text, QString* error) {
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            line_ = i + 1;
            // A copy, because PlainText may cut the CR off it.
            QByteArray bytes = lines[i];
            QString line;
            // Whichever of the two fails has left its reason in why_; a line that PlainText
            // refuses never reaches Line.
            if (!PlainText(&bytes, &line, &why_) || !Line(line.trimmed())) {
                *error = QStringLiteral("line %1: %2").arg(line_).arg(why_);
                return std::nullopt;
            }
        }
        // What Finish finds concerns the file as a whole, so its errors carry no line number.
        line_ = 0;
        if (!Finish()) {
            *error = why_;
            return std::nullopt;
        }
        return config_;
    }

private:
    // Returns false so that a caller can record the reason and give up in one statement.
    bool Fail(const QString& why) {
        why_ = why;
        return false;
    }

    bool Line(const QString& line) {
        // The line comes trimmed, so an indented comment counts too. A "#" or ";" further along
        // doesn't start a comment here; it goes on to SplitWords with the value.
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
        // The first "=" divides the line and later ones belong to the value: "run = env A=1" gives
        // the key run and the value "env A=1". The key's case is folded, the value's is kept.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            return Fail(QStringLiteral("\"%1\" is not \"key = value\"").arg(line));
        }
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        // Holds until the first section is accepted. After that section_ is never empty, since
        // "[]" names no kind and is refused.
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
        // "[Command   Pool]" becomes "command pool", and its first word, command, picks the kind.
        const QString name = written.simplified().toLower();
        if (sections_.contains(name)) {
            return Fail(QStringLiteral("[%1] is given twice").arg(name));
        }
        if (name != QLatin1String("action")) {
            // "[command]", or "[command pool]" for a second check of a kind.
            const CheckKind* kind = KindNamed(name.section(QLatin1Char(' '), 0, 0));
            if (!kind) {
                return Fail(QStringLiteral("unknown section [%1]").arg(name));
            }
            // Tested before the new check is added, so exactly kMaxChecks are allowed.
            if (config_.checks.size() >= kMaxChecks) {
                return Fail(QStringLiteral("more than %1 checks").arg(kMaxChecks));
            }
            // Starts with the kind's own interval and fail-after; key lines that follow overwrite
            // them.
            CheckSpec check;
            check.kind = kind->kind;
            check.name = name;
            check.interval = kind->interval;
            check.failAfter = kind->failAfter;
            config_.checks.push_back(check);
        }
        sections_.insert(name);
        section_ = name;
        // Keys are counted per section: interval may stand in each check, but once.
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

    bool CheckKeyLine(const QString& key, const QStringList& words) {
        // The open section's check is the last one: Line comes here only in a section other than
        // [action], and opening such a section has added its check.
        CheckSpec& c = config_.checks.back();
        for (const auto keys : {CommonCheckKeys(), KindOf(c.kind).keys}) {
            for (const CheckKey& row : keys) {
                if (key != QLatin1String(row.key)) {
                    continue;
                }
                QString why;
                // Given sets why_ itself when it refuses, and the && then skips the rest. Calling
                // Fail(why) in that case would replace the reason with an empty text.
                return Given(key, row.repeats) && (row.take(row.key, words, c, &why) || Fail(why));
            }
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
                // An empty why means that Given refused the key and its reason is already in why_.
                return why.isEmpty() ? false : Fail(why);
            }
            // "do" must be written out: a file that forgets it must not reboot by a default.
            actionDo_ = actionDo_ || key == QLatin1String("do");
            return true;
        }
        return Unknown(key);
    }
    // Runs after the last line because sections may come in any order: an [action] at the end can
    // still supply the repair that an earlier check counts on.
    bool Finish() {
        for (const CheckSpec& c : config_.checks) {
            const QString& n = c.name;
            if (const QString lacks = KindOf(c.kind).lacks(c); !lacks.isEmpty()) {
                return Fail(QStringLiteral("[%1] %2").arg(n, lacks));
            }
            // Either repair will do, the check's own or [action]'s. A check that sets just
            // repair-max is accepted when [action] names the program.
            if ((c.repairTimeout || c.repairMax) && c.repair.isEmpty() &&
                config_.action.repair.isEmpty()) {
                return Fail(
                    QStringLiteral("[%1] has repair-timeout or repair-max but no repair").arg(n));
            }
        }
        const bool hasDo = sections_.contains(QStringLiteral("action")) && actionDo_;
        // Checks and [action] need each other, but a file with neither passes and gives a config
        // without checks.
        if (!config_.checks.empty() && !hasDo) {
            return Fail(QStringLiteral("the checks need [action] do"));
        }
        if (config_.checks.empty() && sections_.contains(QStringLiteral("action"))) {
            return Fail(QStringLiteral("[action] without any check"));
        }
        return true;
    }

    ChecksConfig config_;
    // The folded names of all sections accepted so far, [action] among them.
    QSet<QString> sections_;
    QSet<QString> keys_;
    QString section_;
    // The reason for the failure; Run copies it out, with the line's number if a line caused it.
    QString why_;
    int line_ = 0;
    bool actionDo_ = false;
};

} // namespace

// error is written on failure and left alone on success.
std::optional<ChecksConfig> ParseChecksConfig(const QByteArray& text, QString* error) {
    return Parser().Run(text, error);
}

// The switch has no default, so a compiler that warns about unhandled enum values can point here
// when an action is added. The empty text after it is for a value outside the enum.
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
    return {};
}

namespace {

// The first call fills %1 and %2 together; the number then takes the lowest place left, %3.
QString RepairText(const QStringList& repair, std::chrono::seconds timeout, int max) {
    return QStringLiteral("runs %1 as root (time-out %2) when a check starts failing, up to %3 "
                          "times before the action")
        .arg(QuoteWords(repair), DurationText(timeout))
        .arg(max);
}

} // namespace

QString DescribeChecks(const ChecksConfig& config) {
    if (config.checks.empty()) {
        return QStringLiteral("no checks: nothing runs\n");
    }
    QString out;
    for (const CheckSpec& c : config.checks) {
        const QString what = KindOf(c.kind).describe(c);
        // One call fills all four places, so a "%" in a path or command told by describe is not
        // taken for a place.
        out += QStringLiteral("check %1: every %2, %3; failing after %4 of failures\n")
                   .arg(c.name, DurationText(c.interval), what, DurationText(c.failAfter));
        // A time-out or count the check leaves unset is told as [action]'s, the value that
        // applies: with repair-max at 2 there and none here, the line says "up to 2 times".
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
    // The wait before the reset is told for this action alone, as no other escalates.
    if (a.what == ActionSpec::Do::RebootThenReset) {
        out += QStringLiteral(", the reset %1 after the reboot was asked for")
                   .arg(DurationText(a.escalateAfter));
    } else if (a.what == ActionSpec::Do::Log) {
        out += QStringLiteral(" (a dry run: a failing check is only logged and exported)");
    }
    out += QLatin1Char('\n');
    return out;
}
