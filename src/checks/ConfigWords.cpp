/*
 * Turns the words of one key into a typed value, or into a message that names the key. The
 * converters for single values first pass through the same one-word test, then parse and check the
 * range. Whether a program or path exists is not looked at here.
 */
#include "checks/ConfigWords.h"

#include "checks/Duration.h"

namespace checkwords {

// No words at all are refused as well as two or more; a quoted empty word counts as one and is
// left to the caller's own test.
bool One(const char* key, const QStringList& words, QString* word, QString* why) {
    if (words.size() != 1) {
        *why = QStringLiteral("%1 takes one word, not %2 (quote a value that holds spaces)")
                   .arg(QLatin1String(key))
                   .arg(words.size());
        return false;
    }
    *word = words.first();
    return true;
}

bool DurationOf(const char* key, const QStringList& words, std::chrono::seconds* into,
                QString* why) {
    QString word;
    if (!One(key, words, &word, why)) {
        return false;
    }
    const auto d = ParseDuration(word);
    // One message covers every refusal: an unknown unit, zero, or more than a week, such as "8d".
    if (!d) {
        *why = QStringLiteral("%1 takes a duration like 30s, 5m or 1h, not \"%2\"")
                   .arg(QLatin1String(key), word);
        return false;
    }
    *into = *d;
    return true;
}

bool ProgramOf(const char* key, const QStringList& words, QStringList* argv, QString* why) {
    // Needs at least one word, since first() is taken unchecked. Just the program is tested; its
    // arguments pass as they are.
    if (!words.first().startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("%1 \"%2\" is not an absolute path")
                   .arg(QLatin1String(key), words.first());
        return false;
    }
    *argv = words;
    return true;
}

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

bool RepairMaxOf(const char* key, const QStringList& words, int* into, QString* why) {
    QString word;
    if (!One(key, words, &word, why)) {
        return false;
    }
    bool ok = false;
    const int value = word.toInt(&ok);
    // Unlike NumberOf, 0 is a valid value here. "1.5" already fails in toInt.
    if (!ok || value < 0 || value > kMaxRepairs) {
        *why = QStringLiteral("%1 takes a number from 0 to %2")
                   .arg(QLatin1String(key))
                   .arg(kMaxRepairs);
        return false;
    }
    *into = value;
    return true;
}

bool AbsolutePathOf(const char* key, const QStringList& words, QString* into, QString* why) {
    if (!One(key, words, into, why)) {
        return false;
    }
    // The word is already stored in into by now, so after a refusal the caller must not use it.
    if (!into->startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("%1 takes an absolute path").arg(QLatin1String(key));
        return false;
    }
    return true;
}

} // namespace checkwords
