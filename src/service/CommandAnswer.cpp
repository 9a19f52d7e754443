/*
 * Carries a command and its answer between two processes as lines of text. A request is the words
 * joined by single spaces and ended by a newline; an answer is an exit status line followed by
 * marked output and error lines. Each direction has a maker and a reader, and the readers refuse a
 * damaged packet whole instead of using part of it. Print() then writes a decoded answer as if the
 * command had done the work itself.
 */
#include "service/CommandAnswer.h"

namespace {

bool Printable(char c) {
    return c >= 0x20 && c < 0x7f;
}

// Works on the UTF-8 bytes: those of a character beyond ASCII are 0x80 or higher, so the cast to
// unsigned keeps them from being taken for control characters where char is signed.
QByteArray Clean(const QString& text) {
    QByteArray bytes = text.toUtf8();
    for (char& c : bytes) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    return bytes;
}

} // namespace

QString CommandAnswer::OutText() const {
    QStringList out;
    for (const Line& l : lines) {
        if (!l.error) {
            out << l.text;
        }
    }
    return out.join(QLatin1Char('\n'));
}

QByteArray CommandAnswer::Encode(int limit) const {
    static const QByteArray kCut = "e the answer was too long: the rest was left out\n";
    QByteArray packet = "exit " + QByteArray::number(exitCode) + '\n';
    for (const Line& l : lines) {
        const QByteArray line = QByteArray(l.error ? "e " : "o ") + Clean(l.text) + '\n';
        // Room for kCut is kept at each step, even for the last line, so the notice still fits
        // when a later line doesn't. With a limit of 100, "exit 0" and its newline take 7 bytes
        // and kCut 49, which leaves 44 for lines.
        if (packet.size() + line.size() + kCut.size() > limit) {
            return packet + kCut;
        }
        packet += line;
    }
    return packet;
}

std::optional<CommandAnswer> CommandAnswer::Decode(const QByteArray& packet) {
    if (!packet.endsWith('\n')) {
        return std::nullopt;
    }
    // The final newline is cut off first; split() would otherwise yield an empty last part, which
    // the loop below refuses.
    const QList<QByteArray> parts = packet.left(packet.size() - 1).split('\n');
    if (parts.isEmpty() || !parts[0].startsWith("exit ")) {
        return std::nullopt;
    }
    CommandAnswer a;
    bool ok = false;
    a.exitCode = parts[0].mid(5).toInt(&ok);
    if (!ok || a.exitCode < 0 || a.exitCode > 125) {
        return std::nullopt;
    }
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray& p = parts[i];
        if (p.size() < 2 || (p[0] != 'o' && p[0] != 'e') || p[1] != ' ') {
            return std::nullopt;
        }
        a.lines.push_back({p[0] == 'e', QString::fromUtf8(p.mid(2))});
    }
    return a;
}

void CommandAnswer::Print(std::FILE* out, std::FILE* err) const {
    for (const Line& l : lines) {
        if (l.error) {
            std::fprintf(err, "hangguardd: %s\n", l.text.toLocal8Bit().constData());
        } else {
            std::fprintf(out, "%s\n", l.text.toLocal8Bit().constData());
        }
    }
    std::fflush(out);
    std::fflush(err);
}

QByteArray CommandRequest(const QStringList& words, int limit) {
    const QByteArray request = words.join(QLatin1Char(' ')).toLatin1() + '\n';
    if (request.size() > limit || words.isEmpty()) {
        return {};
    }
    for (const QString& w : words) {
        if (w.isEmpty() || w.contains(QLatin1Char(' '))) {
            return {};
        }
        // The words are tested, not the bytes made from them: toLatin1() may already have replaced
        // a character it can't hold, and a changed word must not be sent.
        for (const QChar c : w) {
            if (c.unicode() > 0x7f || !Printable(static_cast<char>(c.unicode()))) {
                return {};
            }
        }
    }
    return request;
}

std::optional<QStringList> CommandWords(const QByteArray& request, int limit) {
    if (request.size() > limit || !request.endsWith('\n')) {
        return std::nullopt;
    }
    const QByteArray body = request.left(request.size() - 1);
    for (const char c : body) {
        if (!Printable(c)) {
            return std::nullopt;
        }
    }
    const QStringList words = QString::fromLatin1(body).split(QLatin1Char(' '));
    // Building the request again must give the same bytes. Two spaces in a row split into an empty
    // word, for which CommandRequest() returns nothing, so such a request is refused, as is a lone
    // newline.
    if (CommandRequest(words, limit) != request) {
        return std::nullopt;
    }
    return words;
}
