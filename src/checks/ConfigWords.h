#pragma once

#include <QString>
#include <QStringList>
#include <chrono>

// How a key's words in checks.conf become a value. Each is false, with why set ("interval
// takes a duration like 30s, 5m or 1h, not \"soon\""), when they can't; key names the key in
// the text.

namespace checkwords {

// Repairs before the action in one run of failures, at most.
constexpr int kMaxRepairs = 10;

// The single word of a key that takes one.
bool One(const char* key, const QStringList& words, QString* word, QString* why);
bool DurationOf(const char* key, const QStringList& words, std::chrono::seconds* into,
                QString* why);
// A program line: its words, the first an absolute path (root never searches PATH for it).
bool ProgramOf(const char* key, const QStringList& words, QStringList* argv, QString* why);
// A number above 0 (and below any machine's figure), of one word.
bool NumberOf(const char* key, const QStringList& words, double* into, QString* why);
// 0 to kMaxRepairs, of one word.
bool RepairMaxOf(const char* key, const QStringList& words, int* into, QString* why);
bool AbsolutePathOf(const char* key, const QStringList& words, QString* into, QString* why);

} // namespace checkwords
