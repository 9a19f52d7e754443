#include <glib.h>

#include "checks/ShellWords.h"

#include <algorithm>
#include <memory>

namespace {

struct Argv {
    gchar** words = nullptr;
    gint count = 0;
    ~Argv() { g_strfreev(words); }
};

// GLib's own split; nothing with why set when it refuses the text.
std::optional<QStringList> Parse(const QByteArray& utf8, QString* why) {
    Argv argv;
    GError* error = nullptr;
    if (!g_shell_parse_argv(utf8.constData(), &argv.count, &argv.words, &error)) {
        if (error != nullptr) {
            *why = QString::fromUtf8(error->message);
            g_error_free(error);
        }
        return std::nullopt;
    }
    QStringList out;
    for (gint i = 0; i < argv.count; ++i) {
        out << QString::fromUtf8(argv.words[i]);
    }
    return out;
}

bool Plain(const QString& word) {
    if (word.isEmpty()) {
        return false;
    }
    for (const QChar c : word) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || QStringView(u"-_./:=,+@%").contains(c);
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<QStringList> SplitWords(const QString& text, QString* why) {
    // Never in a checks.conf line, and the marker below must be the text's only one.
    for (const QChar c : text) {
        if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7f) {
            *why = QStringLiteral("holds a control character");
            return std::nullopt;
        }
    }
    // GLib starts a comment at a # after a space only; a shell also after a tab. A marker word
    // after the text survives only when the text holds no comment by either rule (a text ending
    // in a lone backslash joins the marker to its last word instead, which is no comment).
    static constexpr char kMarker[] = "\x01";
    QByteArray spaced = text.toUtf8();
    spaced.replace('\t', ' ');
    QString ignored;
    if (const auto marked = Parse(spaced + " " + kMarker, &ignored)) {
        const bool commented = std::none_of(marked->begin(), marked->end(), [](const QString& w) {
            return w.contains(QLatin1Char('\x01'));
        });
        if (commented) {
            *why = QStringLiteral("a # starting a word would make the rest a comment; comments "
                                  "go on lines of their own (quote the # to mean the character)");
            return std::nullopt;
        }
    }
    return Parse(text.toUtf8(), why);
}

QString QuoteWords(const QStringList& words) {
    QStringList out;
    for (const QString& w : words) {
        if (Plain(w)) {
            out << w;
            continue;
        }
        std::unique_ptr<gchar, decltype(&g_free)> quoted(g_shell_quote(w.toUtf8().constData()),
                                                         &g_free);
        out << QString::fromUtf8(quoted.get());
    }
    return out.join(QLatin1Char(' '));
}
