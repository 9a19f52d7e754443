#pragma once

#include "checks/ChecksConfig.h"
#include "checks/ProbeWorkers.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <span>

class HealthProbes;

// A key of a check's section: whether it may be given again, and how its words become the
// check's value (false, with why set, when they can't).
struct CheckKey {
    const char* key;
    bool repeats;
    bool (*take)(const char* key, const QStringList& words, CheckSpec& c, QString* why);
};

// The keys every kind of check takes, beside its own.
std::span<const CheckKey> CommonCheckKeys();

// A kind of check, as the parser, the engine and check-config know it: the section's word, its
// own keys, what a section of it must give, how it is probed and how it is told.
struct CheckKind {
    // Read: a blocking read of the system on a worker; Program: the check's program, run by the
    // command runner; Ping: an echo to each host, healthy while one answers.
    enum class Probe { Read, Program, Ping };

    const char* word;
    CheckSpec::Kind kind;
    std::span<const CheckKey> keys;
    // A new section's interval and fail-after.
    std::chrono::seconds interval;
    std::chrono::seconds failAfter;
    // What a read section still lacks ("needs path"); empty when it lacks nothing.
    QString (*lacks)(const CheckSpec& c);
    Probe probe;
    // Read only: what a worker reads and makes of it; asOf is the probe's wall-clock time.
    ProbeWorkers::Read (*read)(HealthProbes& probes, const CheckSpec& c, const QDateTime& asOf);
    // What keeps it healthy, as check-config tells it ("healthy while ...").
    QString (*describe)(const CheckSpec& c);
};

// Every kind, in the order of CheckSpec::Kind.
std::span<const CheckKind> CheckKinds();
const CheckKind& KindOf(CheckSpec::Kind kind);
// The kind a section's first word names; none for a word that names none.
const CheckKind* KindNamed(const QString& word);
