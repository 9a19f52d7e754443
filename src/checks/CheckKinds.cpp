/*
 * Holds what the service knows of its kinds of check in one constexpr table, from the section's
 * word to the probe and the text told about it. Functions in the key tables turn a line's words
 * into fields of a CheckSpec, or return false with the reason. Once a section is read, its row's
 * lacks function says what is still missing, describe puts it into words, and for kinds probed by
 * a worker, read builds the closure that does the probing. Such a closure carries copies of the
 * settings it needs and gives back a ProbeOutcome. KindOf finds a row by its place, so the rows
 * must stand in the order of the enum.
 */
#include "checks/CheckKinds.h"

#include "checks/ConfigWords.h"
#include "checks/Duration.h"
#include "checks/ShellWords.h"
#include "checks/ports/HealthProbes.h"

#include <algorithm>
#include <utility>

namespace {

using namespace checkwords;
using Kind = CheckSpec::Kind;
using namespace std::chrono_literals;

// Counts in units of 1048576 bytes and keeps one decimal: 209715200 becomes "200.0 MiB".
QString Mib(qint64 bytes) {
    return QStringLiteral("%1 MiB").arg(double(bytes) / (1 << 20), 0, 'f', 1);
}

// The lambdas capture nothing, so they convert to the plain function pointers a constexpr table
// can hold. The parser searches this table before the kind's own: a key of the same name in a
// kind's table would never be reached.
constexpr CheckKey kCommonKeys[] = {
    {"interval", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return DurationOf(k, w, &c.interval, why);
     }},
    {"fail-after", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return DurationOf(k, w, &c.failAfter, why);
     }},
    // How long a probe may take before it counts as failed.
    {"timeout", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return DurationOf(k, w, &c.timeout, why);
     }},
    // A check's own repair, its time-out and its tries, in place of [action]'s.
    {"repair", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return ProgramOf(k, w, &c.repair, why);
     }},
    {"repair-timeout", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         // Parsed into a local first, so that the optional in the check stays unset on a bad
         // value. Unset means that [action]'s time-out holds for this check's repair.
         std::chrono::seconds timeout{0};
         if (!DurationOf(k, w, &timeout, why)) {
             return false;
         }
         c.repairTimeout = timeout;
         return true;
     }},
    {"repair-max", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         // Kept optional in the same way: unset leaves the number of tries to [action].
         int max = 0;
         if (!RepairMaxOf(k, w, &max, why)) {
             return false;
         }
         c.repairMax = max;
         return true;
     }},
};

// A named function in place of a lambda, as the tables of file and pidfile both use it.
bool PathOf(const char* k, const QStringList& w, CheckSpec& c, QString* why) {
    return AbsolutePathOf(k, w, &c.path, why);
}

// command: a program of its own, run as its user; healthy while it exits 0.
constexpr CheckKey kCommandKeys[] = {
    {"run", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return ProgramOf(k, w, &c.argv, why);
     }},
    {"user", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         if (!One(k, w, &c.user, why)) {
             return false;
         }
         // CommandLacks asks for run alone: a section without user passes and keeps the value a
         // new CheckSpec has.
         if (c.user.isEmpty()) {
             *why = QStringLiteral("user takes a user's name");
             return false;
         }
         return true;
     }},
};

QString CommandLacks(const CheckSpec& c) {
    return c.argv.isEmpty() ? QStringLiteral("needs run") : QString();
}

// The three texts go in through one arg call, which fills the places in a single pass. With
// chained calls, a "%2" inside the command would be taken for a place to fill.
QString CommandText(const CheckSpec& c) {
    return QStringLiteral("runs %1 as %2, time-out %3, healthy while it exits 0")
        .arg(QuoteWords(c.argv), QuoteWords({c.user}), DurationText(c.timeout));
}

// file: healthy while it was modified less than max-age ago.
constexpr CheckKey kFileKeys[] = {
    {"path", false, PathOf},
    {"max-age", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return DurationOf(k, w, &c.maxAge, why);
     }},
};

QString PathLacks(const CheckSpec& c) {
    return c.path.isEmpty() ? QStringLiteral("needs path") : QString();
}

// A file's age is a wall-clock matter (its time is the wall clock's), as of the probe.
ProbeWorkers::Read FileRead(HealthProbes& probes, const CheckSpec& c, const QDateTime& asOf) {
    // Runs later, on a worker, so it copies the path and the limit and keeps no reference to the
    // check. The probes are held by pointer and must outlive the closure.
    return [probes = &probes, path = c.path, maxAge = c.maxAge, asOf] {
        const Result<QDateTime> modified = probes->ModifiedAt(path);
        // A time that can't be read makes the check fail, with the reason as what was seen.
        if (!modified) {
            return ProbeOutcome{false, modified.Why()};
        }
        // Seconds from the file's time to the probe's. With max-age at 300 s, an age of 299 is
        // healthy and 300 is not. A file dated after asOf gives a negative age, which is healthy
        // too; the text shows it as 0.
        const qint64 age = modified->secsTo(asOf);
        return ProbeOutcome{
            age < maxAge.count(),
            QStringLiteral("%1 modified %2 ago")
                .arg(path, DurationText(std::chrono::seconds(std::max<qint64>(age, 0))))};
    };
}

QString FileText(const CheckSpec& c) {
    return QStringLiteral("healthy while %1 was modified less than %2 ago")
        .arg(QuoteWords({c.path}), DurationText(c.maxAge));
}

// load: each limit given on its span; healthy while every one holds.
constexpr CheckKey kLoadKeys[] = {
    {"max-load-1", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return NumberOf(k, w, &c.maxLoad1, why);
     }},
    {"max-load-5", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return NumberOf(k, w, &c.maxLoad5, why);
     }},
    {"max-load-15", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         return NumberOf(k, w, &c.maxLoad15, why);
     }},
};

// A limit of 0 or less means "not given", here as in LoadOutcome and LoadText. The three must
// agree, or a section could pass here with no limit to hold it to.
QString LoadLacks(const CheckSpec& c) {
    return c.maxLoad1 <= 0 && c.maxLoad5 <= 0 && c.maxLoad15 <= 0
               ? QStringLiteral("needs max-load-1, max-load-5 or max-load-15")
               : QString();
}

// Judges the given spans and tells of each of them. With limits of 8 on 1 minute and 4 on 5
// minutes, loads of 6 and 5 fail with "1-minute load 6, 5-minute load 5 above 4"; the 15-minute
// load is left out.
ProbeOutcome LoadOutcome(const CheckSpec& c, const HealthProbes::LoadAverages& loads) {
    const struct {
        int minutes;
        double limit;
        double load;
    } spans[] = {
        {1, c.maxLoad1, loads.one}, {5, c.maxLoad5, loads.five}, {15, c.maxLoad15, loads.fifteen}};
    bool ok = true;
    QStringList seen;
    for (const auto& span : spans) {
        if (span.limit <= 0) {
            continue;
        }
        // A load equal to its limit is still healthy. The loop goes on after a failure, so that
        // the text covers the later spans as well.
        const bool within = span.load <= span.limit;
        ok = ok && within;
        seen << QStringLiteral("%1-minute load %2%3")
                    .arg(span.minutes)
                    .arg(span.load)
                    .arg(within ? QString() : QStringLiteral(" above %1").arg(span.limit));
    }
    return ProbeOutcome{ok, seen.join(u", ")};
}

ProbeWorkers::Read LoadRead(HealthProbes& probes, const CheckSpec& c, const QDateTime&) {
    // Copies the whole check, since LoadOutcome reads all three limits from it. The probe's time
    // plays no part in a load.
    return [probes = &probes, c] {
        const auto loads = probes->Loads();
        return loads ? LoadOutcome(c, *loads) : ProbeOutcome{false, loads.Why()};
    };
}

// Expects a check that LoadLacks has passed: with no limit given, the sentence would end after
// "healthy while".
QString LoadText(const CheckSpec& c) {
    QStringList limits;
    const std::pair<int, double> spans[] = {{1, c.maxLoad1}, {5, c.maxLoad5}, {15, c.maxLoad15}};
    for (const auto& [minutes, limit] : spans) {
        if (limit > 0) {
            limits << QStringLiteral("the %1-minute load is at most %2").arg(minutes).arg(limit);
        }
    }
    return QStringLiteral("healthy while ") + limits.join(QStringLiteral(" and "));
}

// memory: healthy while at least min-available is available.
constexpr CheckKey kMemoryKeys[] = {
    {"min-available", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         QString word;
         if (!One(k, w, &word, why)) {
             return false;
         }
         // ParseByteSize gives no reason of its own, so the message with examples is written here.
         const auto bytes = ParseByteSize(word);
         if (!bytes) {
             *why = QStringLiteral("min-available takes a size like 200M or 1G");
             return false;
         }
         c.minAvailable = *bytes;
         return true;
     }},
};

// A size that isn't above 0 is treated as a key that wasn't given.
QString MemoryLacks(const CheckSpec& c) {
    return c.minAvailable <= 0 ? QStringLiteral("needs min-available") : QString();
}

ProbeWorkers::Read MemoryRead(HealthProbes& probes, const CheckSpec& c, const QDateTime&) {
    return [probes = &probes, min = c.minAvailable] {
        const Result<qint64> available = probes->MemAvailable();
        if (!available) {
            return ProbeOutcome{false, available.Why()};
        }
        // Compares exact bytes but shows a rounded figure: with a minimum of 209715200, having
        // 209715199 fails though the text says "200.0 MiB available".
        return ProbeOutcome{*available >= min, QStringLiteral("%1 available").arg(Mib(*available))};
    };
}

QString MemoryText(const CheckSpec& c) {
    return QStringLiteral("healthy while at least %1 MiB are available")
        .arg(double(c.minAvailable) / (1 << 20), 0, 'f', 1);
}

// ping: each host given; healthy while at least one of them answers.
constexpr CheckKey kPingKeys[] = {
    {"host", true,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         // Adds to the hosts where other keys overwrite their field; this is the one key in these
         // tables that may be given again. For two hosts, write two host lines.
         QString host;
         if (!One(k, w, &host, why)) {
             return false;
         }
         // A quoted word can hold a blank, so two hosts inside one pair of quotes are caught here.
         if (host.isEmpty() || host.contains(QLatin1Char(' '))) {
             *why = QStringLiteral("host takes one name or address a line");
             return false;
         }
         c.hosts << host;
         return true;
     }},
};

QString PingLacks(const CheckSpec& c) {
    return c.hosts.isEmpty() ? QStringLiteral("needs host") : QString();
}

QString PingText(const CheckSpec& c) {
    QStringList hosts;
    for (const QString& h : c.hosts) {
        hosts << QuoteWords({h});
    }
    return QStringLiteral("healthy while one of %1 answers").arg(hosts.join(u", "));
}

// temperature: healthy while the sensor reads at most max.
constexpr CheckKey kTemperatureKeys[] = {
    // An hwmon chip's name and one input of it (two words), or a path.
    {"sensor", false,
     [](const char*, const QStringList& w, CheckSpec& c, QString* why) {
         // One word starting with "/" is a path; otherwise there must be two words, neither empty.
         // The size is tested before w[0] and w[1] are read, so a shorter list is never indexed
         // past its end.
         const bool path = w.size() == 1 && w.first().startsWith(QLatin1Char('/'));
         if (!path && (w.size() != 2 || w[0].isEmpty() || w[1].isEmpty())) {
             *why = QStringLiteral("sensor takes an hwmon name and input (amdgpu temp1) or an "
                                   "absolute path");
             return false;
         }
         // Both forms end up in one string: the words amdgpu and temp1 become "amdgpu temp1".
         // TemperatureText tells a path from such a pair by the leading slash.
         c.sensor = w.join(QLatin1Char(' '));
         return true;
     }},
    {"max", false,
     [](const char* k, const QStringList& w, CheckSpec& c, QString* why) {
         // Works on a copy, as the unit is cut off before the number is read. The C goes first
         // because the degree sign stands before it: "90°C" becomes "90°", then "90". Plain "90"
         // and "90c" give the same.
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
         // Replaces NumberOf's own reason with one that shows how the value is written.
         if (!NumberOf(k, words, &c.maxCelsius, why)) {
             *why = QStringLiteral("max takes degrees Celsius, like 90C");
             return false;
         }
         return true;
     }},
};

// Both keys are needed, and a max of 0 or less counts as missing.
QString TemperatureLacks(const CheckSpec& c) {
    return c.sensor.isEmpty() || c.maxCelsius <= 0 ? QStringLiteral("needs sensor and max")
                                                   : QString();
}

ProbeWorkers::Read TemperatureRead(HealthProbes& probes, const CheckSpec& c, const QDateTime&) {
    return [probes = &probes, sensor = c.sensor, max = c.maxCelsius] {
        const auto reading = probes->Temperature(sensor);
        if (!reading) {
            return ProbeOutcome{false, reading.Why()};
        }
        // A reading equal to max is healthy. The text rounds to one decimal, so with max at 90 a
        // reading of 90.04 fails and is told as 90.0.
        return ProbeOutcome{reading->celsius <= max, QStringLiteral("%1 at %2°C (%3)")
                                                         .arg(sensor)
                                                         .arg(reading->celsius, 0, 'f', 1)
                                                         .arg(reading->where)};
    };
}

// A path is quoted as one word. A chip and its input are shown as they are, since quoting the
// joined string would treat the two as a single word.
QString TemperatureText(const CheckSpec& c) {
    return QStringLiteral("healthy while %1 is at most %2°C")
        .arg(c.sensor.startsWith(QLatin1Char('/')) ? QuoteWords({c.sensor}) : c.sensor)
        .arg(c.maxCelsius);
}

// pidfile: healthy while the process whose id the file holds runs.
constexpr CheckKey kPidfileKeys[] = {
    {"path", false, PathOf},
};

ProbeWorkers::Read PidfileRead(HealthProbes& probes, const CheckSpec& c, const QDateTime&) {
    return [probes = &probes, path = c.path] {
        // The verdict is PidfileProcess's: a process id means healthy, and a failure of whatever
        // cause makes the check fail with its reason.
        const Result<qint64> pid = probes->PidfileProcess(path);
        return pid ? ProbeOutcome{true, QStringLiteral("process %1 of %2 runs").arg(*pid).arg(path)}
                   : ProbeOutcome{false, pid.Why()};
    };
}

QString PidfileText(const CheckSpec& c) {
    return QStringLiteral("healthy while the process named in %1 runs").arg(QuoteWords({c.path}));
}

using Probe = CheckKind::Probe;

// The two times are the interval and fail-after a new section starts with, until its own keys
// replace them: at 30s and 300s, ten intervals fit into the wait. Rows probed as Program or Ping
// have no read function, so look at probe before calling read.
constexpr CheckKind kKinds[] = {
    {"command", Kind::Command, kCommandKeys, 30s, 300s, CommandLacks, Probe::Program, nullptr,
     CommandText},
    {"file", Kind::File, kFileKeys, 30s, 300s, PathLacks, Probe::Read, FileRead, FileText},
    {"load", Kind::Load, kLoadKeys, 30s, 300s, LoadLacks, Probe::Read, LoadRead, LoadText},
    {"memory", Kind::Memory, kMemoryKeys, 30s, 300s, MemoryLacks, Probe::Read, MemoryRead,
     MemoryText},
    // The ping monitor's own period, and a wait long enough for a network that went.
    {"ping", Kind::Ping, kPingKeys, 3s, 600s, PingLacks, Probe::Ping, nullptr, PingText},
    {"temperature", Kind::Temperature, kTemperatureKeys, 30s, 300s, TemperatureLacks, Probe::Read,
     TemperatureRead, TemperatureText},
    {"pidfile", Kind::Pidfile, kPidfileKeys, 30s, 300s, PathLacks, Probe::Read, PidfileRead,
     PidfileText},
};

// Evaluated by the compiler. If the rows of file and load changed places, row 1 would hold
// Kind::Load, whose value is 2, and the build would stop.
constexpr bool InKindOrder() {
    for (size_t i = 0; i < std::size(kKinds); ++i) {
        if (size_t(kKinds[i].kind) != i) {
            return false;
        }
    }
    return true;
}
static_assert(InKindOrder(), "one row per kind, in the order of CheckSpec::Kind");

} // namespace

std::span<const CheckKey> CommonCheckKeys() {
    return kCommonKeys;
}

std::span<const CheckKind> CheckKinds() {
    return kKinds;
}

// The kind's value is the index, with no search and no range check, so kind must be one that has a
// row.
const CheckKind& KindOf(CheckSpec::Kind kind) {
    return kKinds[size_t(kind)];
}

// Compares case and all; the parser folds the section's name to lower case before it asks. The
// pointer leads into the static table and stays valid while the program runs.
const CheckKind* KindNamed(const QString& word) {
    for (const CheckKind& k : kKinds) {
        if (word == QLatin1String(k.word)) {
            return &k;
        }
    }
    return nullptr;
}
