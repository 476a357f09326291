#pragma once
#include <QString>
#include <QStringList>

namespace pelmora {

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

    // Replace the key's line in place, or append it to the end of its
    // section (creating the section at the end of the file, and the file,
    // when missing). Other lines stay untouched. False when the file cannot
    // be written.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);

    // Names of the sections, and of the keys of one section, in file order.
    QStringList sections() const;
    QStringList keys(const QString& section) const;

private:
    QString path_;
};

}  // namespace pelmora
