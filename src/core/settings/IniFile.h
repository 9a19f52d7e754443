#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// The lines of one settings file, kept byte for byte as they were read, with the meaning the
// profile-file rules give them: "[name]" opens a section, "name=value" is a key, a line with a
// name and no "=" is a key without a value; names are compared without regard to case, blanks
// around names and values don't count. Any other line (comments included) is kept as it is.
class IniDocument {
public:
    explicit IniDocument(const QByteArray& bytes = {});

    // The value of key in the first section of that name, or nothing when the section, the key
    // or its "=" is missing.
    std::optional<QString> Value(QStringView section, QStringView key) const;

    // Replaces the value in place, adds the key at the end of its section or appends the section
    // at the end of the file. Every other line keeps its bytes. A text is stored up to its first
    // line break: a break would start a line of its own.
    void SetValue(const QString& section, const QString& key, const QString& value);

    const QByteArray& Bytes() const { return bytes_; }

private:
    struct Line {
        enum class Kind { Other, Section, Key };
        Kind kind = Kind::Other;
        qsizetype begin = 0;     // first byte of the line in bytes_
        qsizetype end = 0;       // one past its "\n", or the end of the file
        bool hasNewline = false; // ends in "\n"
        bool blank = true;
        QString name;             // section or key name, trimmed
        bool hasValue = false;    // key: has "="
        qsizetype nameEnd = 0;    // key: one past the trimmed name
        qsizetype valueBegin = 0; // key: the trimmed value, as offsets in bytes_
        qsizetype valueEnd = 0;
    };

    void Parse();
    // Index of the section line of the first section named so, or -1.
    qsizetype FindSection(QStringView section) const;
    // Index of the key line in the section that starts at line sectionLine, or -1.
    qsizetype FindKey(qsizetype sectionLine, QStringView key) const;
    QByteArray LineEnd() const;

    QByteArray bytes_;
    std::vector<Line> lines_;
};

// Reads and writes one settings file by the profile-file rules, in the role of the framework's
// INI object. Nothing is opened at creation. Every write replaces the file at once, through
// ReplaceFileContent, so a crash leaves either the old or the new file. A refused write throws
// HgError "Unable to write to <path>", with the path text as given, and leaves the old file as
// it was.
class IniFile {
public:
    explicit IniFile(QString path);

    const QString& FileName() const { return path_; }

    bool ReadBool(const QString& section, const QString& key, bool def);
    int ReadInteger(const QString& section, const QString& key, int def);
    QString ReadString(const QString& section, const QString& key, const QString& def);

    void WriteBool(const QString& section, const QString& key, bool value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteString(const QString& section, const QString& key, const QString& value);

    // Texts are read up to this many characters.
    static constexpr qsizetype MaxTextLength = 2047;

    // An integer by the profile-file rules: leading blanks, an optional sign, then decimal
    // digits, or hexadecimal ones after "$" or "0x"; nothing may follow. Nothing when the text
    // is not such a number or doesn't fit 32 bits.
    static std::optional<int> ParseInteger(QStringView text);

    // A line of a settings file as text: UTF-8 when it is valid UTF-8, otherwise code page 1251
    // (files written by the Windows program).
    static QString DecodeLine(QByteArrayView bytes);

    // Removes the temporary files of writes to path that were killed before their rename.
    static void RemoveLeftovers(const QString& path);

private:
    const IniDocument& Document();
    void Write(const QString& section, const QString& key, const QString& value);

    QString path_;
    // Reads through one object parse the file once; a write refreshes it.
    std::optional<IniDocument> cache_;
};
