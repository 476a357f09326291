/*
 * Reads and edits INI-style profiles held as Windows-1251 bytes. Content splits the bytes into
 * lines once, keeping each section's and entry's byte offsets, and answers lookups by case-folded
 * names where the first of duplicate sections or keys wins. ProfileSnapshot shares one immutable
 * Content through a shared_ptr and decodes values when asked. ProfileFile rereads its file for
 * every read. Its writeString() parses the current bytes, splices one line in at the recorded
 * offsets and saves through QSaveFile, keeping every other byte of the file.
 */
#include "platform/ProfileFile.h"

#include "platform/Cp1251.h"

#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <climits>
#include <memory>
#include <vector>

namespace pelmora {

// ---------------------------------------------------------------------------
// Parsing

struct ProfileSnapshot::Content {
    // Half-open byte offsets [begin, end) into bytes.
    struct Range {
        qsizetype begin = 0;
        qsizetype end = 0;
        qsizetype size() const { return end - begin; }
    };
    struct Entry {
        QString key;
        Range value;          // trimmed value bytes
        qsizetype lineStart;  // where the line begins
        qsizetype lineText;   // end of the line's text (before CR LF / LF)
        qsizetype lineEnd;    // end of the line with its line break
    };
    struct Section {
        QString name;
        qsizetype headerEnd;   // end of the header line with its line break
        std::vector<Entry> entries;
        // Folded key -> index in entries, made once a section has more
        // entries than a search through them costs: a file of many small
        // sections (an example file) then holds no table per section.
        std::unique_ptr<QHash<QString, int>> firstEntry;
    };
    // Up to this many entries a section is searched one by one; the next entry builds its hash.
    static constexpr size_t kIndexedEntries = 16;

    QByteArray bytes;
    std::vector<Section> sections;
    // A repeated section name stays in sections and is listed by sections(), but lookups only
    // reach its first occurrence.
    QHash<QString, int> firstSection;  // folded name -> index in sections

    explicit Content(QByteArray data);

    const Section* section(const QString& name) const;
    const Entry* entry(const QString& section, const QString& key) const;
    QString value(const Entry& entry, qsizetype maxLength = ProfileFile::kMaxValue) const;

private:
    void parseLine(qsizetype start, qsizetype textEnd, qsizetype lineEnd);
    Range trimmed(qsizetype begin, qsizetype end) const;
    QString text(Range range) const { return cp1251::decode(bytes.mid(range.begin, range.size())); }
};

namespace {

QString folded(const QString& name) { return name.toCaseFolded(); }

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

bool isQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

ProfileSnapshot::Content::Content(QByteArray data) : bytes(std::move(data))
{
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    while (start < size) {
        // Lines end at LF. The last line may have none and ends at size: "a\r\nb" gives the text a
        // with lineEnd 3, then b with lineEnd 4.
        const qsizetype newline = bytes.indexOf('\n', start);
        const qsizetype lineEnd = newline < 0 ? size : newline + 1;
        qsizetype textEnd = newline < 0 ? size : newline;
        // The textEnd > start test keeps an empty line from looking back into the previous one.
        if (textEnd > start && bytes[textEnd - 1] == '\r')
            --textEnd;
        parseLine(start, textEnd, lineEnd);
        start = lineEnd;
    }
}

ProfileSnapshot::Content::Range ProfileSnapshot::Content::trimmed(qsizetype begin,
                                                                 qsizetype end) const
{
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    return {begin, end};
}

// A line is a section header "[name]", an entry "key=value" of the current
// section, or anything else, which is ignored (as are entries before the
// first section).
void ProfileSnapshot::Content::parseLine(qsizetype start, qsizetype textEnd, qsizetype lineEnd)
{
    const Range line = trimmed(start, textEnd);
    if (line.size() == 0)
        return;

    if (bytes[line.begin] == '[') {
        // lastIndexOf searches backwards from the line's end, and close > line.begin keeps only a
        // bracket inside this line. "[a]b]" names the section a]b, text after the last bracket is
        // ignored, and a "[" line without one is tried as an entry.
        const qsizetype close = bytes.lastIndexOf(']', line.end - 1);
        if (close > line.begin) {
            Section header;
            header.name = text(trimmed(line.begin + 1, close));
            header.headerEnd = lineEnd;
            const QString foldedName = folded(header.name);
            // Only the first section of a name is indexed, so later ones with the same folded name
            // are shadowed.
            if (!firstSection.contains(foldedName))
                firstSection.insert(foldedName, int(sections.size()));
            if (!sections.empty())
                sections.back().entries.shrink_to_fit();  // a file of many sections holds no spare room
            sections.push_back(std::move(header));
            return;
        }
    }

    if (sections.empty())
        return;
    // indexOf may find an '=' on a later line, which the line.end test rejects. The first '='
    // splits, so "a=b=c" has key a and value b=c.
    const qsizetype equals = bytes.indexOf('=', line.begin);
    if (equals < 0 || equals >= line.end)
        return;
    const Range key = trimmed(line.begin, equals);
    if (key.size() == 0)
        return;

    Section& current = sections.back();
    current.entries.push_back(Entry{text(key), trimmed(equals + 1, line.end), start, textEnd, lineEnd});
    // At the seventeenth entry the hash is built over all entries; after that each new key is
    // added as it comes. Keeping the first index of a repeated key matches what the linear search
    // returns.
    if (current.entries.size() == kIndexedEntries + 1) {
        current.firstEntry = std::make_unique<QHash<QString, int>>();
        for (size_t i = 0; i < current.entries.size(); ++i) {
            const QString foldedKey = folded(current.entries[i].key);
            if (!current.firstEntry->contains(foldedKey))
                current.firstEntry->insert(foldedKey, int(i));
        }
    } else if (current.firstEntry) {
        const QString foldedKey = folded(current.entries.back().key);
        if (!current.firstEntry->contains(foldedKey))
            current.firstEntry->insert(foldedKey, int(current.entries.size() - 1));
    }
}

const ProfileSnapshot::Content::Section* ProfileSnapshot::Content::section(
    const QString& name) const
{
    const auto found = firstSection.constFind(folded(name));
    // Points into sections, which Content never changes after construction.
    return found == firstSection.cend() ? nullptr : &sections[*found];
}

const ProfileSnapshot::Content::Entry* ProfileSnapshot::Content::entry(const QString& sectionName,
                                                                       const QString& key) const
{
    const Section* owner = section(sectionName);
    if (!owner)
        return nullptr;
    const QString foldedKey = folded(key);
    if (!owner->firstEntry) {
        for (const Entry& entry : owner->entries) {
            if (folded(entry.key) == foldedKey)
                return &entry;
        }
        return nullptr;
    }
    const auto found = owner->firstEntry->constFind(foldedKey);
    return found == owner->firstEntry->cend() ? nullptr : &owner->entries[*found];
}

// The value without one pair of enclosing matching quotes, cut to its first
// maxLength characters (one byte is one character in Windows-1251).
QString ProfileSnapshot::Content::value(const Entry& entry, qsizetype maxLength) const
{
    Range range = entry.value;
    // Only a pair of the same quote is stripped: "ab" in double quotes gives ab, while a value
    // opening with one kind and closing with the other, or a lone quote, is kept whole.
    if (range.size() >= 2 && isQuote(bytes[range.begin])
        && bytes[range.end - 1] == bytes[range.begin]) {
        ++range.begin;
        --range.end;
    }
    // Cutting bytes cuts characters because Windows-1251 is one byte per character.
    // readWholeString() passes the whole value's size, so nothing is cut there.
    range.end = std::min(range.end, range.begin + maxLength);
    return text(range);
}

// ---------------------------------------------------------------------------
// Integers

namespace {

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Accumulates digits of one base; nullopt on a non-digit, no digits, or a
// magnitude beyond limit.
std::optional<qint64> magnitude(QStringView digits, int base, qint64 limit)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0 || digit >= base)
            return std::nullopt;
        value = value * base + digit;
        // Checking after each digit keeps value at most limit, near 2^31, so value * 16 + 15 never
        // overflows qint64.
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<int> parseProfileInteger(const QString& text)
{
    // Hex needs at least one digit after 0x and takes no sign: "0x1F" gives 31, "0x80000000"
    // exceeds INT_MAX and fails, and a bare "0x" falls to the decimal path and fails on x.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        const auto value = magnitude(QStringView(text).mid(2), 16, INT_MAX);
        return value ? std::optional<int>(int(*value)) : std::nullopt;
    }
    QStringView digits(text);
    bool negative = false;
    if (!digits.isEmpty() && (digits[0] == u'-' || digits[0] == u'+')) {
        negative = digits[0] == u'-';
        digits = digits.mid(1);
    }
    // A negative limit one larger than the positive one lets "-2147483648" parse to INT_MIN.
    const qint64 limit = negative ? -qint64(INT_MIN) : qint64(INT_MAX);
    const auto value = magnitude(digits, 10, limit);
    if (!value)
        return std::nullopt;
    return int(negative ? -*value : *value);
}

// ---------------------------------------------------------------------------
// ProfileSnapshot

ProfileSnapshot::ProfileSnapshot() : ProfileSnapshot(std::make_shared<Content>(QByteArray())) {}

ProfileSnapshot::ProfileSnapshot(std::shared_ptr<const Content> content)
    : content_(std::move(content))
{
}

ProfileSnapshot ProfileSnapshot::fromBytes(const QByteArray& bytes)
{
    return ProfileSnapshot(std::make_shared<Content>(bytes));
}

ProfileSnapshot ProfileSnapshot::fromFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty snapshot, so every read returns its default.
    if (!file.open(QIODevice::ReadOnly))
        return ProfileSnapshot();
    return fromBytes(file.readAll());
}

QString ProfileSnapshot::readString(const QString& section, const QString& key,
                                    const QString& defaultValue) const
{
    const Content::Entry* entry = content_->entry(section, key);
    // Values are cut to ProfileFile::kMaxValue characters here, unlike readWholeString().
    return entry ? content_->value(*entry) : defaultValue;
}

QString ProfileSnapshot::readWholeString(const QString& section, const QString& key,
                                         const QString& defaultValue) const
{
    const Content::Entry* entry = content_->entry(section, key);
    return entry ? content_->value(*entry, entry->value.size()) : defaultValue;
}

int ProfileSnapshot::readInteger(const QString& section, const QString& key,
                                 int defaultValue) const
{
    const Content::Entry* entry = content_->entry(section, key);
    if (!entry)
        return defaultValue;
    // A value that is not a whole number, such as "12abc", or one out of int range gives the
    // default.
    return parseProfileInteger(content_->value(*entry)).value_or(defaultValue);
}

bool ProfileSnapshot::readBool(const QString& section, const QString& key,
                               bool defaultValue) const
{
    // Any nonzero integer is true; text like "yes" falls back to the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool ProfileSnapshot::hasKey(const QString& section, const QString& key) const
{
    return content_->entry(section, key) != nullptr;
}

bool ProfileSnapshot::hasSection(const QString& section) const
{
    return content_->section(section) != nullptr;
}

QStringList ProfileSnapshot::sections() const
{
    QStringList names;
    for (const Content::Section& section : content_->sections)
        names << section.name;
    return names;
}

QStringList ProfileSnapshot::keys(const QString& section) const
{
    QStringList names;
    if (const Content::Section* owner = content_->section(section)) {
        for (const Content::Entry& entry : owner->entries)
            names << entry.key;
    }
    return names;
}

// ---------------------------------------------------------------------------
// ProfileFile

ProfileFile::ProfileFile(QString path) : path_(std::move(path)) {}

// Each call rereads and reparses the file. Reading many keys from one snapshot() reads it once and
// sees one consistent state.
ProfileSnapshot ProfileFile::snapshot() const { return ProfileSnapshot::fromFile(path_); }

QString ProfileFile::readString(const QString& section, const QString& key,
                                const QString& defaultValue) const
{
    return snapshot().readString(section, key, defaultValue);
}

int ProfileFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    return snapshot().readInteger(section, key, defaultValue);
}

bool ProfileFile::readBool(const QString& section, const QString& key, bool defaultValue) const
{
    return snapshot().readBool(section, key, defaultValue);
}

bool ProfileFile::hasKey(const QString& section, const QString& key) const
{
    return snapshot().hasKey(section, key);
}

QStringList ProfileFile::sections() const { return snapshot().sections(); }

QStringList ProfileFile::keys(const QString& section) const { return snapshot().keys(section); }

namespace {

const QByteArray kLineBreak = QByteArrayLiteral("\r\n");

QByteArray entryLine(const QString& key, QString value)
{
    // Line breaks become spaces so a value cannot start new lines of its own.
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return cp1251::encode(key + QLatin1Char('=') + value);
}

// Inserts whole lines (each with its break) at a position; when the byte
// before is not a line feed (the last line of the file has no break), the
// lines start on a line of their own.
void insertLines(QByteArray& bytes, qsizetype at, const QByteArray& lines)
{
    const bool needsBreak = at > 0 && bytes[at - 1] != '\n';
    bytes.insert(at, needsBreak ? kLineBreak + lines : lines);
}

}  // namespace

bool ProfileFile::writeString(const QString& section, const QString& key, const QString& value)
{
    QFile existing(path_);
    const bool exists = existing.exists();
    QByteArray bytes;
    // A missing file starts as no bytes, and the save below creates it.
    if (exists) {
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        bytes = existing.readAll();
        existing.close();
    }

    const ProfileSnapshot::Content content(bytes);
    const QByteArray line = entryLine(key, value);
    if (const auto* entry = content.entry(section, key)) {
        // Only the line's text is replaced, so its original CR LF or LF break stays; the key is
        // written in the caller's case.
        bytes.replace(entry->lineStart, entry->lineText - entry->lineStart, line);
    } else if (const auto* owner = content.section(section)) {
        // The new line goes right after the section's last entry, or after its header when it has
        // none, ahead of any comment or blank lines that follow.
        const qsizetype at =
            owner->entries.empty() ? owner->headerEnd : owner->entries.back().lineEnd;
        insertLines(bytes, at, line + kLineBreak);
    } else {
        // A new section is appended at the end of the file, after a line break when the last line
        // has none.
        const QByteArray header = '[' + cp1251::encode(section) + ']';
        insertLines(bytes, bytes.size(), header + kLineBreak + line + kLineBreak);
    }

    QSaveFile out(path_);
    // When QSaveFile cannot make its temporary file beside the target, it writes into the file
    // directly instead of failing.
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Only a file this call creates gets newFilePermissions_.
    if (!exists && newFilePermissions_)
        out.setPermissions(*newFilePermissions_);
    // Returning without commit() discards the QSaveFile's temporary file and leaves the file as it
    // was.
    if (out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

bool ProfileFile::writeInteger(const QString& section, const QString& key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool ProfileFile::writeBool(const QString& section, const QString& key, bool value)
{
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

}  // namespace pelmora
