#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace pelmora {

// Reads an integer as profile files do: decimal with an optional sign, or
// hexadecimal after "0x"/"0X" when the text is longer than two characters.
// nullopt for anything else, or for a value outside the range of int.
std::optional<int> parseProfileInteger(const QString& text);

// The parsed content of a profile file at one moment. Lookups are indexed,
// so a reader of many keys (an example file with thousands of sections)
// parses the file once. The rules are those of ProfileFile below.
class ProfileSnapshot {
public:
    ProfileSnapshot();  // an empty file
    static ProfileSnapshot fromBytes(const QByteArray& bytes);
    // A missing or unreadable file reads as an empty one.
    static ProfileSnapshot fromFile(const QString& path);

    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue = QString()) const;
    // The same value read whole, without the 2047-character cap: for files
    // this program wrote itself, whose values may be long.
    QString readWholeString(const QString& section, const QString& key,
                            const QString& defaultValue = QString()) const;
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    bool hasKey(const QString& section, const QString& key) const;
    bool hasSection(const QString& section) const;

    QStringList sections() const;
    QStringList keys(const QString& section) const;

    struct Content;  // the parsed file (ProfileFile.cpp)

private:
    explicit ProfileSnapshot(std::shared_ptr<const Content> content);
    std::shared_ptr<const Content> content_;
};

// A Windows profile ("INI") file with the platform's semantics: sections
// and keys match without regard to case, a value is what follows the first
// "=" with blanks trimmed and one pair of matching quotes removed, at most
// 2047 characters are read. The file is Windows-1251 text with CR LF line
// ends; it is read afresh by every call and written key by key.
class ProfileFile {
public:
    static constexpr int kMaxValue = 2047;

    explicit ProfileFile(QString path);
    const QString& path() const { return path_; }

    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue = QString()) const;
    // Decimal, or hexadecimal after "0x"/"0X" when longer than two
    // characters; anything else (or a missing key) gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    bool hasKey(const QString& section, const QString& key) const;

    // Replace the key's line in place, or append it to the end of its
    // section (creating the section at the end of the file, and the file,
    // when missing). Other lines stay untouched. False when the file cannot
    // be written. A line break inside the value would split the line, so
    // each CR and LF of the value is written as a blank.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);

    // Names of the sections, and of the keys of one section, in file order.
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // The whole file parsed once, for readers of many keys.
    ProfileSnapshot snapshot() const;

    // Permissions of a file the first write creates (an existing file keeps
    // its own). By default those of a new file under the process umask.
    void setNewFilePermissions(QFileDevice::Permissions permissions)
    {
        newFilePermissions_ = permissions;
    }

private:
    QString path_;
    std::optional<QFileDevice::Permissions> newFilePermissions_;
};

}  // namespace pelmora
