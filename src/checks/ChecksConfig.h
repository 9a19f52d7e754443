#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

// One health check of checks.conf: a section of its own, named by its kind.
struct CheckSpec {
    enum class Kind { Command, File, Load, Memory, Ping, Temperature, Pidfile };
    Kind kind = Kind::Command;
    // The section's name, as logs and check-config name it.
    QString name;
    std::chrono::seconds interval{30};
    std::chrono::seconds failAfter{300};
    // command: the program (an absolute path) and its arguments, who runs it, its time limit.
    QStringList argv;
    QString user = QStringLiteral("nobody");
    std::chrono::seconds timeout{10};
    // file, pidfile
    QString path;
    std::chrono::seconds maxAge{300};
    // load: each limit given; 0 for none
    double maxLoad1 = 0;
    double maxLoad5 = 0;
    double maxLoad15 = 0;
    // temperature: the sensor (see HealthProbes::Temperature) and its limit
    QString sensor;
    double maxCelsius = 0;
    // memory, in bytes
    qint64 minAvailable = 0;
    // ping: healthy while at least one of them answers
    QStringList hosts;
    // The check's own repair, in place of [action]'s; the time-out and the number of repairs
    // before the action, when given here.
    QStringList repair;
    std::optional<std::chrono::seconds> repairTimeout;
    std::optional<int> repairMax;
};

struct ActionSpec {
    // Log: nothing but the log line and the metrics (a dry run on a live rig).
    enum class Do { Reboot, Reset, RebootThenReset, Log };
    Do what = Do::Reboot;
    // Run as root when a check starts failing, up to repairMax times in a run of failures, each
    // ended at repairTimeout; empty: none.
    QStringList repair;
    std::chrono::seconds repairTimeout{60};
    int repairMax = 1;
    std::chrono::seconds escalateAfter{300};
};

struct ChecksConfig {
    std::vector<CheckSpec> checks;
    ActionSpec action;
};

// At most this many checks: each may hold a process of its own until its time-out and adds
// its rows to the metrics file, and the loop looks over all of them every second. No rig needs
// more; a file with more is more likely a generated mistake than a plan.
constexpr size_t kMaxChecks = 64;

// The file's text by its rules: "[section]" lines, "key = value" lines, "#" and ";" comments
// on lines of their own. Every value is words by POSIX shell quoting (ShellWords); a key of one
// value takes one word. Unknown sections and keys, a repeated section or key (also one that
// folds to the same name), a value that isn't one, NUL, control characters, text that isn't
// UTF-8, more than kMaxChecks checks and checks without "[action] do" are refused: it names what
// root runs, so nothing is guessed. Nothing, with error set ("line N: ..."), when refused.
std::optional<ChecksConfig> ParseChecksConfig(const QByteArray& text, QString* error);

// What would run, one line per check and one for the action, as check-config prints it: a
// program's words quoted so the line reads back as the same words.
QString DescribeChecks(const ChecksConfig& config);

// The action as the file names it.
QString ActionName(ActionSpec::Do what);
