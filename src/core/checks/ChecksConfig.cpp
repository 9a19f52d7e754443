#include "core/checks/ChecksConfig.h"

#include "core/checks/Duration.h"

#include <QProcess>
#include <QSet>

namespace {

using Kind = CheckSpec::Kind;

// Repairs before the action in one run of failures, at most.
constexpr int kMaxRepairs = 10;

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
    if (section == QLatin1String("temperature")) {
        return Kind::Temperature;
    }
    if (section == QLatin1String("pidfile")) {
        return Kind::Pidfile;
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

    bool Number(const QString& key, const QString& value, double* into) {
        bool ok = false;
        *into = value.toDouble(&ok);
        return (ok && *into > 0) || Fail(QStringLiteral("%1 takes a number above 0").arg(key));
    }

    // A repair's keys, in a check's section or in [action].
    bool RepairKey(const QString& key, const QString& value, QStringList* repair,
                   std::chrono::seconds* timeout, int* max) {
        if (key == QLatin1String("repair")) {
            QString why;
            return ProgramLine(value, repair, &why) || Fail(QStringLiteral("repair ") + why);
        }
        if (key == QLatin1String("repair-timeout")) {
            return Duration(key, value, timeout);
        }
        bool ok = false;
        *max = value.toInt(&ok);
        return (ok && *max >= 0 && *max <= kMaxRepairs) ||
               Fail(QStringLiteral("repair-max takes a number from 0 to %1").arg(kMaxRepairs));
    }

    static bool IsRepairKey(const QString& key) {
        return key == QLatin1String("repair") || key == QLatin1String("repair-timeout") ||
               key == QLatin1String("repair-max");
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
        if (IsRepairKey(key)) {
            std::chrono::seconds timeout{0};
            int max = 0;
            if (!RepairKey(key, value, &c.repair, &timeout, &max)) {
                return false;
            }
            if (key == QLatin1String("repair-timeout")) {
                c.repairTimeout = timeout;
            } else if (key == QLatin1String("repair-max")) {
                c.repairMax = max;
            }
            return true;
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
            if (key == QLatin1String("max-load-1")) {
                return Number(key, value, &c.maxLoad1);
            }
            if (key == QLatin1String("max-load-5")) {
                return Number(key, value, &c.maxLoad5);
            }
            if (key == QLatin1String("max-load-15")) {
                return Number(key, value, &c.maxLoad15);
            }
            break;
        case Kind::Temperature:
            if (key == QLatin1String("sensor")) {
                // A path, or an hwmon chip's name and one input of it.
                const QStringList words = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (!value.startsWith(QLatin1Char('/')) && words.size() != 2) {
                    return Fail(QStringLiteral("sensor takes an hwmon name and input (amdgpu "
                                               "temp1) or an absolute path"));
                }
                c.sensor = words.join(QLatin1Char(' '));
                return true;
            }
            if (key == QLatin1String("max")) {
                QString number = value;
                if (number.endsWith(QLatin1Char('C'), Qt::CaseInsensitive)) {
                    number.chop(1);
                }
                if (number.endsWith(QChar(0x00b0))) {
                    number.chop(1);
                }
                return Number(key, number.trimmed(), &c.maxCelsius) ||
                       Fail(QStringLiteral("max takes degrees Celsius, like 90C"));
            }
            break;
        case Kind::Pidfile:
            if (key == QLatin1String("path")) {
                if (!value.startsWith(QLatin1Char('/'))) {
                    return Fail(QStringLiteral("path takes an absolute path"));
                }
                c.path = value;
                return true;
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
        if (IsRepairKey(key)) {
            return RepairKey(key, value, &a.repair, &a.repairTimeout, &a.repairMax);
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

namespace {

QString RepairText(const QStringList& repair, std::chrono::seconds timeout, int max) {
    return QStringLiteral("runs %1 as root (time-out %2) when a check starts failing, up to %3 "
                          "times before the action")
        .arg(repair.join(QLatin1Char(' ')), DurationText(timeout))
        .arg(max);
}

} // namespace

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
        case Kind::Load: {
            QStringList limits;
            const std::pair<int, double> spans[] = {
                {1, c.maxLoad1}, {5, c.maxLoad5}, {15, c.maxLoad15}};
            for (const auto& [minutes, limit] : spans) {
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
            what =
                QStringLiteral("healthy while %1 is at most %2°C").arg(c.sensor).arg(c.maxCelsius);
            break;
        case Kind::Pidfile:
            what = QStringLiteral("healthy while the process named in %1 runs").arg(c.path);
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
    if (a.what == ActionSpec::Do::RebootThenReset) {
        out += QStringLiteral(", the reset %1 after the reboot was asked for")
                   .arg(DurationText(a.escalateAfter));
    } else if (a.what == ActionSpec::Do::Log) {
        out += QStringLiteral(" (a dry run: a failing check is only logged and exported)");
    }
    out += QLatin1Char('\n');
    return out;
}
