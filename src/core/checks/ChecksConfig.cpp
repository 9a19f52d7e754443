#include "core/checks/ChecksConfig.h"

#include "core/checks/Duration.h"

#include <QProcess>
#include <QSet>

namespace {

using Kind = CheckSpec::Kind;

std::optional<Kind> KindOf(const QString& section) {
    if (section == QLatin1String("command")) {
        return Kind::Command;
    }
    if (section == QLatin1String("file")) {
        return Kind::File;
    }
    if (section == QLatin1String("load")) {
        return Kind::Load;
    }
    if (section == QLatin1String("memory")) {
        return Kind::Memory;
    }
    if (section == QLatin1String("ping")) {
        return Kind::Ping;
    }
    return std::nullopt;
}

// A program line: its words, the first an absolute path (root never searches PATH for it).
bool ProgramLine(const QString& value, QStringList* argv, QString* why) {
    *argv = QProcess::splitCommand(value);
    if (argv->isEmpty()) {
        *why = QStringLiteral("names no program");
        return false;
    }
    if (!argv->first().startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("\"%1\" is not an absolute path").arg(argv->first());
        return false;
    }
    return true;
}

class Parser {
public:
    std::optional<ChecksConfig> Run(const QByteArray& text, QString* error) {
        const QList<QByteArray> lines = text.split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            line_ = i + 1;
            if (!Line(QString::fromUtf8(lines[i]).trimmed())) {
                *error = QStringLiteral("line %1: %2").arg(line_).arg(why_);
                return std::nullopt;
            }
        }
        line_ = 0;
        if (!Finish()) {
            *error = why_;
            return std::nullopt;
        }
        return config_;
    }

private:
    bool Fail(const QString& why) {
        why_ = why;
        return false;
    }

    bool Line(const QString& line) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';'))) {
            return true;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                return Fail(QStringLiteral("a section line ends in \"]\""));
            }
            return Section(line.mid(1, line.size() - 2).trimmed().toLower());
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            return Fail(QStringLiteral("\"%1\" is not \"key = value\"").arg(line));
        }
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (section_.isEmpty()) {
            return Fail(QStringLiteral("\"%1\" comes before any section").arg(key));
        }
        // host is the one key a section may repeat: [ping] checks each.
        if (keys_.contains(key) && key != QLatin1String("host")) {
            return Fail(QStringLiteral("%1 is given twice in [%2]").arg(key, section_));
        }
        keys_.insert(key);
        if (value.isEmpty()) {
            return Fail(QStringLiteral("%1 has no value").arg(key));
        }
        return section_ == QLatin1String("action") ? ActionKey(key, value) : CheckKey(key, value);
    }

    bool Section(const QString& name) {
        if (sections_.contains(name)) {
            return Fail(QStringLiteral("[%1] is given twice").arg(name));
        }
        if (name != QLatin1String("action")) {
            // "[command]", or "[command pool]" for a second check of a kind.
            const QString kindWord = name.section(QLatin1Char(' '), 0, 0);
            const std::optional<Kind> kind = KindOf(kindWord);
            if (!kind) {
                return Fail(QStringLiteral("unknown section [%1]").arg(name));
            }
            CheckSpec check;
            check.kind = *kind;
            check.name = name.simplified();
            if (*kind == Kind::Ping) {
                // The ping monitor's own period and the wait for a network that went.
                check.interval = std::chrono::seconds(3);
                check.failAfter = std::chrono::seconds(600);
            }
            config_.checks.push_back(check);
        }
        sections_.insert(name);
        section_ = name;
        keys_.clear();
        return true;
    }

    bool Duration(const QString& key, const QString& value, std::chrono::seconds* into) {
        const auto d = ParseDuration(value);
        if (!d) {
            return Fail(QStringLiteral("%1 takes a duration like 30s, 5m or 1h, not \"%2\"")
                            .arg(key, value));
        }
        *into = *d;
        return true;
    }

    bool Unknown(const QString& key) {
        return Fail(QStringLiteral("unknown key %1 in [%2]").arg(key, section_));
    }

    bool CheckKey(const QString& key, const QString& value) {
        CheckSpec& c = config_.checks.back();
        if (key == QLatin1String("interval")) {
            return Duration(key, value, &c.interval);
        }
        if (key == QLatin1String("fail-after")) {
            return Duration(key, value, &c.failAfter);
        }
        switch (c.kind) {
        case Kind::Command:
            if (key == QLatin1String("run")) {
                QString why;
                return ProgramLine(value, &c.argv, &why) || Fail(QStringLiteral("run ") + why);
            }
            if (key == QLatin1String("user")) {
                c.user = value;
                return true;
            }
            if (key == QLatin1String("timeout")) {
                return Duration(key, value, &c.timeout);
            }
            break;
        case Kind::File:
            if (key == QLatin1String("path")) {
                if (!value.startsWith(QLatin1Char('/'))) {
                    return Fail(QStringLiteral("path takes an absolute path"));
                }
                c.path = value;
                return true;
            }
            if (key == QLatin1String("max-age")) {
                return Duration(key, value, &c.maxAge);
            }
            break;
        case Kind::Load:
            if (key == QLatin1String("max-load-5")) {
                bool ok = false;
                c.maxLoad5 = value.toDouble(&ok);
                return (ok && c.maxLoad5 > 0) ||
                       Fail(QStringLiteral("max-load-5 takes a number above 0"));
            }
            break;
        case Kind::Ping:
            if (key == QLatin1String("host")) {
                if (value.contains(QLatin1Char(' '))) {
                    return Fail(QStringLiteral("host takes one name or address a line"));
                }
                c.hosts << value;
                return true;
            }
            break;
        case Kind::Memory:
            if (key == QLatin1String("min-available")) {
                const auto bytes = ParseByteSize(value);
                if (!bytes) {
                    return Fail(QStringLiteral("min-available takes a size like 200M or 1G"));
                }
                c.minAvailable = *bytes;
                return true;
            }
            break;
        }
        return Unknown(key);
    }

    bool ActionKey(const QString& key, const QString& value) {
        ActionSpec& a = config_.action;
        if (key == QLatin1String("do")) {
            if (value == QLatin1String("reboot")) {
                a.what = ActionSpec::Do::Reboot;
            } else if (value == QLatin1String("reset")) {
                a.what = ActionSpec::Do::Reset;
            } else if (value == QLatin1String("reboot-then-reset")) {
                a.what = ActionSpec::Do::RebootThenReset;
            } else if (value == QLatin1String("log")) {
                a.what = ActionSpec::Do::Log;
            } else {
                return Fail(QStringLiteral("do takes reboot, reset, reboot-then-reset or log"));
            }
            actionDo_ = true;
            return true;
        }
        if (key == QLatin1String("repair")) {
            QString why;
            return ProgramLine(value, &a.repair, &why) || Fail(QStringLiteral("repair ") + why);
        }
        if (key == QLatin1String("escalate-after")) {
            return Duration(key, value, &a.escalateAfter);
        }
        return Unknown(key);
    }

    bool Finish() {
        for (const CheckSpec& c : config_.checks) {
            const QString& n = c.name;
            if (c.kind == Kind::Command && c.argv.isEmpty()) {
                return Fail(QStringLiteral("[%1] needs run").arg(n));
            }
            if (c.kind == Kind::File && c.path.isEmpty()) {
                return Fail(QStringLiteral("[%1] needs path").arg(n));
            }
            if (c.kind == Kind::Load && c.maxLoad5 <= 0) {
                return Fail(QStringLiteral("[%1] needs max-load-5").arg(n));
            }
            if (c.kind == Kind::Ping && c.hosts.isEmpty()) {
                return Fail(QStringLiteral("[%1] needs host").arg(n));
            }
            if (c.kind == Kind::Memory && c.minAvailable <= 0) {
                return Fail(QStringLiteral("[%1] needs min-available").arg(n));
            }
        }
        const bool hasDo = sections_.contains(QStringLiteral("action")) && actionDo_;
        if (!config_.checks.empty() && !hasDo) {
            return Fail(QStringLiteral("the checks need [action] do"));
        }
        if (config_.checks.empty() && sections_.contains(QStringLiteral("action"))) {
            return Fail(QStringLiteral("[action] without any check"));
        }
        return true;
    }

    ChecksConfig config_;
    QSet<QString> sections_;
    QSet<QString> keys_;
    QString section_;
    QString why_;
    int line_ = 0;
    // "do" must be written out: a file that forgets it must not reboot by a default.
    bool actionDo_ = false;
};

} // namespace

std::optional<ChecksConfig> ParseChecksConfig(const QByteArray& text, QString* error) {
    return Parser().Run(text, error);
}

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
                       .arg(c.argv.join(QLatin1Char(' ')), c.user, DurationText(c.timeout));
            break;
        case Kind::File:
            what = QStringLiteral("healthy while %1 was modified less than %2 ago")
                       .arg(c.path, DurationText(c.maxAge));
            break;
        case Kind::Load:
            what = QStringLiteral("healthy while the 5-minute load is at most %1").arg(c.maxLoad5);
            break;
        case Kind::Ping:
            what = QStringLiteral("healthy while one of %1 answers").arg(c.hosts.join(u", "));
            break;
        case Kind::Memory:
            what = QStringLiteral("healthy while at least %1 MiB are available")
                       .arg(double(c.minAvailable) / (1 << 20), 0, 'f', 1);
            break;
        }
        out += QStringLiteral("check %1: every %2, %3; failing after %4 of failures\n")
                   .arg(c.name, DurationText(c.interval), what, DurationText(c.failAfter));
    }
    const ActionSpec& a = config.action;
    if (!a.repair.isEmpty()) {
        out += QStringLiteral("repair: runs %1 as root once when a check starts failing\n")
                   .arg(a.repair.join(QLatin1Char(' ')));
    }
    out += QStringLiteral("action: %1").arg(ActionName(a.what));
    if (a.what == ActionSpec::Do::RebootThenReset) {
        out += QStringLiteral(", the reset %1 after the reboot was asked for")
                   .arg(DurationText(a.escalateAfter));
    } else if (a.what == ActionSpec::Do::Log) {
        out += QStringLiteral(" (a dry run: a failing check is only logged and exported)");
    }
    out += QLatin1Char('\n');
    return out;
}
