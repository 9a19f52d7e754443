#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <vector>

// What a one-shot command prints and its exit status. A running service sends it whole to the
// command that asked, which prints it as its own.
struct CommandAnswer {
    struct Line {
        bool error = false;
        QString text;
    };
    int exitCode = 0;
    std::vector<Line> lines;

    void Out(const QString& text) { lines.push_back({false, text}); }
    // An error line (printed after "hangguardd: " on stderr) and the exit status.
    void Fail(int code, const QString& text) {
        lines.push_back({true, text});
        exitCode = code;
    }
    // The output lines alone, joined.
    QString OutText() const;

    // One packet of at most `limit` bytes: "exit N", then a line per line ("o " or "e " before
    // it). Control characters become '?', so no text can make lines of its own; an answer too
    // long loses its last lines and says so.
    QByteArray Encode(int limit) const;
    static std::optional<CommandAnswer> Decode(const QByteArray& packet);

    void Print(std::FILE* out, std::FILE* err) const;
};

// The words of a command as the service is asked them; empty when they don't fit in `limit`
// bytes or hold anything but printable ASCII.
QByteArray CommandRequest(const QStringList& words, int limit);
// The words of a request; none for a request CommandRequest could not have made.
std::optional<QStringList> CommandWords(const QByteArray& request, int limit);
