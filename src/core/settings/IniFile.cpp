/*
 * Parses a settings file into lines that hold byte offsets, and edits it by splicing the bytes, so
 * what an edit doesn't touch comes out unchanged. Value and SetValue work with the offsets Parse
 * found; these fit only the current bytes, so each edit parses anew. IniFile puts a file behind
 * this: the first read fills a cached document, and Write drops it, reads the file afresh, edits
 * that copy, stores it and caches it. Reads fall back on the caller's default, while a write that
 * can't be made throws.
 */
#include "core/settings/IniFile.h"

#include "core/HgError.h"
#include "base/FileReplace.h"
#include "base/ErrnoText.h"
#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

namespace {

// "\n" is left out because it ends a line; "\r" is in, so trimming takes the CR of a CR LF line
// end off names and values.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Code page 1251, bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order.
constexpr std::array<char16_t, 64> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Where char is signed, a byte such as 0xE0 would be negative and pass for ASCII without the cast.
// With it, 0xE0 gives 0x0410 + 0x20 = U+0430.
QString DecodeCp1251(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 0x80)
            out.append(QChar(b));
        else if (b < 0xC0)
            out.append(QChar(kCp1251High[b - 0x80]));
        else
            out.append(QChar(char16_t(0x0410 + (b - 0xC0))));
    }
    return out;
}

// Called right where a write failed, so errno is still that failure's.
QString ErrorText(const QString& path) {
    // Taken before anything else, since logging may change errno. The reason goes to the log only;
    // the returned text has just the path.
    const int error = errno;
    qCWarning(lcSettings).noquote()
        << "settings write refused:" << path << "-"
        << (error != 0 ? ErrnoText(error) : QStringLiteral("unknown reason"));
    return QStringLiteral("Unable to write to ") + path;
}

} // namespace

// ---- IniDocument -------------------------------------------------------------------------

IniDocument::IniDocument(const QByteArray& bytes) : bytes_(bytes) {
    Parse();
}

// Only blank lines keep Kind::Other. Any other line without a bracketed name becomes a key, so
// ";x=1" is a key named ";x".
void IniDocument::Parse() {
    lines_.clear();
    const qsizetype size = bytes_.size();
    const char* data = bytes_.constData();
    qsizetype pos = 0;
    // A byte order mark belongs to no name.
    if (bytes_.startsWith("\xEF\xBB\xBF"))
        pos = 3;
    qsizetype lineStart = 0;
    // A file ending in "\n" gives no extra empty line. On the first line pos may stand past the
    // byte order mark, while begin still covers it.
    while (lineStart < size) {
        Line line;
        line.begin = lineStart;
        qsizetype nl = bytes_.indexOf('\n', pos);
        qsizetype contentEnd = nl < 0 ? size : nl;
        line.end = nl < 0 ? size : nl + 1;
        line.hasNewline = nl >= 0;

        qsizetype b = pos;
        qsizetype e = contentEnd;
        while (b < e && IsBlank(data[b]))
            ++b;
        while (e > b && IsBlank(data[e - 1]))
            --e;
        line.blank = b == e;

        if (!line.blank) {
            qsizetype close = -1;
            if (data[b] == '[') {
                // Searched from the right, so the last "]" closes the name: "[a]b] x" gives "a]b",
                // and what follows is ignored. Without a "]" the line is read as a key.
                for (qsizetype i = e - 1; i > b; --i) {
                    if (data[i] == ']') {
                        close = i;
                        break;
                    }
                }
            }
            if (close > b) {
                qsizetype nb = b + 1;
                qsizetype ne = close;
                while (nb < ne && IsBlank(data[nb]))
                    ++nb;
                while (ne > nb && IsBlank(data[ne - 1]))
                    --ne;
                line.kind = Line::Kind::Section;
                line.name = IniFile::DecodeLine(QByteArrayView(data + nb, ne - nb));
            } else {
                line.kind = Line::Kind::Key;
                qsizetype eq = -1;
                for (qsizetype i = b; i < e; ++i) {
                    if (data[i] == '=') {
                        eq = i;
                        break;
                    }
                }
                qsizetype ne = eq < 0 ? e : eq;
                while (ne > b && IsBlank(data[ne - 1]))
                    --ne;
                line.nameEnd = ne;
                line.name = IniFile::DecodeLine(QByteArrayView(data + b, ne - b));
                if (eq >= 0) {
                    line.hasValue = true;
                    qsizetype vb = eq + 1;
                    while (vb < e && IsBlank(data[vb]))
                        ++vb;
                    line.valueBegin = vb;
                    line.valueEnd = e;
                }
            }
        }
        lines_.push_back(std::move(line));
        lineStart = lines_.back().end;
        pos = lineStart;
    }
}

qsizetype IniDocument::FindSection(QStringView section) const {
    for (qsizetype i = 0; i < qsizetype(lines_.size()); ++i) {
        const Line& l = lines_[size_t(i)];
        if (l.kind == Line::Kind::Section && l.name.compare(section, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Of keys with the same name the first counts, and a second section of the same name isn't
// searched. SetValue looks here too, so it changes the very line that Value reads.
qsizetype IniDocument::FindKey(qsizetype sectionLine, QStringView key) const {
    for (qsizetype i = sectionLine + 1; i < qsizetype(lines_.size()); ++i) {
        const Line& l = lines_[size_t(i)];
        if (l.kind == Line::Kind::Section)
            break;
        if (l.kind == Line::Kind::Key && l.name.compare(key, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// "key=" gives an empty text, not nothing: ReadString returns that empty text, while ReadInteger
// finds no digits and gives its default.
std::optional<QString> IniDocument::Value(QStringView section, QStringView key) const {
    const qsizetype s = FindSection(section);
    if (s < 0)
        return std::nullopt;
    const qsizetype k = FindKey(s, key);
    if (k < 0 || !lines_[size_t(k)].hasValue)
        return std::nullopt;
    const Line& l = lines_[size_t(k)];
    return IniFile::DecodeLine(
        QByteArrayView(bytes_.constData() + l.valueBegin, l.valueEnd - l.valueBegin));
}

QByteArray IniDocument::LineEnd() const {
    // Keep the file's own line ends: a file from Windows has CR LF.
    const qsizetype nl = bytes_.indexOf('\n');
    return nl > 0 && bytes_[nl - 1] == '\r' ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
}

// Builds the new bytes in out from the old ones and their offsets, so bytes_ must stay as it is
// until out is complete. The value is written as UTF-8 even into a code page 1251 file; it reads
// back because names and values are decoded separately. Blanks at its ends are written but trimmed
// when read.
void IniDocument::SetValue(const QString& section, const QString& key, const QString& value) {
    qsizetype cut = value.size();
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\n' || value[i] == u'\r') {
            cut = i;
            break;
        }
    }
    const QByteArray v = value.left(cut).toUtf8();
    const QByteArray eol = LineEnd();
    QByteArray out;

    const qsizetype s = FindSection(section);
    if (s >= 0) {
        const qsizetype k = FindKey(s, key);
        if (k >= 0) {
            const Line& l = lines_[size_t(k)];
            if (l.hasValue) {
                // Only the trimmed value is exchanged: "x = 1 \r\n" set to 25 becomes "x = 25
                // \r\n".
                out = bytes_.left(l.valueBegin) + v + bytes_.mid(l.valueEnd);
            } else {
                out = bytes_.left(l.nameEnd) + '=' + v + bytes_.mid(l.nameEnd);
            }
        } else {
            // After the last line of the section that isn't blank, so that the blank lines
            // between sections stay where they are.
            qsizetype last = s;
            for (qsizetype i = s + 1; i < qsizetype(lines_.size()); ++i) {
                const Line& l = lines_[size_t(i)];
                if (l.kind == Line::Kind::Section)
                    break;
                if (!l.blank)
                    last = i;
            }
            const Line& l = lines_[size_t(last)];
            out = bytes_.left(l.end);
            // A last line without "\n" must be ended first, or the new key would run into it:
            // "[a]\nx=1" becomes "[a]\nx=1\ny=2\n".
            if (!l.hasNewline)
                out += eol;
            out += key.toUtf8() + '=' + v + eol;
            out += bytes_.mid(l.end);
        }
    } else {
        out = bytes_;
        // The first line end closes an unfinished last line, the second leaves an empty line
        // before the new section. "x=1" gets both, "x=1\n" only the second, and "x=1\n\n" neither.
        if (!lines_.empty()) {
            if (!lines_.back().hasNewline)
                out += eol;
            if (!lines_.back().blank)
                out += eol;
        }
        out += '[' + section.toUtf8() + ']' + eol + key.toUtf8() + '=' + v + eol;
    }
    bytes_ = std::move(out);
    Parse();
}

// ---- IniFile -----------------------------------------------------------------------------

IniFile::IniFile(QString path) : path_(std::move(path)) {}

QString IniFile::DecodeLine(QByteArrayView bytes) {
    // Stateless makes a sequence cut off at the end an error at once, not something held for a
    // next call, so such bytes also go to code page 1251. ConvertInitialBom keeps a leading mark
    // as a character.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeCp1251(bytes);
}

void IniFile::RemoveLeftovers(const QString& path) {
    RemoveStaleTemporaryFiles(path);
}

std::optional<int> IniFile::ParseInteger(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // No digits after the sign or prefix: "", "-", "$" and "0x" end here. A lone "0" isn't taken
    // for a prefix and goes on as decimal.
    if (i == n)
        return std::nullopt;
    uint64_t acc = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return std::nullopt;
        // The check below kept acc within 32 bits in the round before, so this step can't overflow
        // 64 bits and slip under the limit.
        acc = acc * (hex ? 16 : 10) + uint64_t(digit);
        // Hexadecimal fills 32 bits (so "$FFFFFFFF" is -1); decimal must fit the signed range.
        const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
        if (acc > limit)
            return std::nullopt;
    }
    // Negated as unsigned, since negating the smallest int would overflow: "-2147483648" gives
    // 0x80000000, which negated is itself. The sign works with hexadecimal too: "-$FF" is -255.
    uint32_t bits = uint32_t(acc);
    if (negative)
        bits = 0u - bits;
    return int32_t(bits);
}

// The result stays cached, even the empty one after a failed read, so changes made by others show
// only after Write has dropped it. The reference is good until then. A missing file gets no
// warning.
const IniDocument& IniFile::Document() {
    if (!cache_) {
        QByteArray bytes;
        // Only a regular file: a folder, a pipe or a device gives the defaults.
        const QFileInfo info(path_);
        QString unreadable;
        if (info.isFile()) {
            QFile f(path_);
            if (f.open(QIODevice::ReadOnly))
                bytes = f.readAll();
            // Covers a failed open and a failure midway; a partly read file is cleared, so that no
            // settings come from half a file.
            if (f.error() != QFileDevice::NoError) {
                unreadable = f.errorString();
                bytes.clear();
            }
        } else if (info.exists()) {
            unreadable = QStringLiteral("not a regular file");
        } else if (info.isSymLink()) {
            unreadable = QStringLiteral("a symbolic link to nothing");
        }
        // Said once per read of the file: a user whose settings seem forgotten looks here.
        if (!unreadable.isEmpty())
            qCWarning(lcSettings).noquote()
                << "settings file" << path_ << "exists but can't be read:" << unreadable
                << "- the defaults are used";
        cache_.emplace(bytes);
    }
    return *cache_;
}

// Any number but zero is true, so "2" and "-1" are; "true" is no number and gives def.
bool IniFile::ReadBool(const QString& section, const QString& key, bool def) {
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

int IniFile::ReadInteger(const QString& section, const QString& key, int def) {
    const std::optional<QString> v = Document().Value(section, key);
    if (!v)
        return def;
    return ParseInteger(*v).value_or(def);
}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& def) {
    const std::optional<QString> v = Document().Value(section, key);
    if (!v)
        return def;
    // The length counts UTF-16 units, so the cut may split a surrogate pair; the lone first half
    // is then dropped, leaving 2046 units.
    QString text = v->left(MaxTextLength);
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

void IniFile::WriteBool(const QString& section, const QString& key, bool value) {
    Write(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::WriteInteger(const QString& section, const QString& key, int value) {
    Write(section, key, QString::number(value));
}

void IniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    Write(section, key, value);
}

// The cache goes first and is filled again only after success, so after a throw the next read
// takes the file as it then is.
void IniFile::Write(const QString& section, const QString& key, const QString& value) {
    cache_.reset();
    // Start from the file as it is now; a file that exists but can't be read is never replaced,
    // since its lines would be lost.
    QByteArray old;
    const QFileInfo info(path_);
    // exists() follows links and is false for one that leads nowhere. isSymLink makes such a link
    // count as existing, so it is refused below and not taken for a new file.
    const bool exists = info.exists() || info.isSymLink();
    if (exists) {
        if (!info.isFile())
            throw HgError(ErrorText(path_));
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly))
            throw HgError(ErrorText(path_));
        old = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw HgError(ErrorText(path_));
    }
    IniDocument doc(old);
    doc.SetValue(section, key, value);
    // The same bytes need no write, as with the system's profile functions; a write that
    // couldn't be made is refused all the same.
    if (exists && doc.Bytes() == old) {
        if (!FileWriteAllowed(path_))
            throw HgError(ErrorText(path_));
        cache_ = std::move(doc);
        return;
    }
    if (!ReplaceFileContent(path_, doc.Bytes()))
        throw HgError(ErrorText(path_));
    cache_ = std::move(doc);
}
