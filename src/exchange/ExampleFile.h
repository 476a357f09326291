#pragma once
// Example files: one whole menu table (every row with its full text) as a
// settings-style Windows-1251 text file "*.simple", the list of the
// examples in the program's SIMPLE folder, and the creation of a new menu
// table from an example with its copy log.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace pelmora {

class Runner;
class TDANI;

namespace exchange {

// The folder of the examples: SIMPLE/ in the program folder.
QString examplesFolder();

// The file name a save writes for the name chosen in the dialog: ".simple"
// is appended unless the name already ends with it (in any case).
QString exampleFileName(const QString& chosen);

// The example file of `table` (a checked menu table name), read in one
// operation on `runner`: every row in TM_X order with its full text.
// Nothing when the table has no rows.
std::optional<QByteArray> exampleFileBytes(Runner& runner, const QString& table);

// Writes the example file of `table` to `path`. The error text when the
// table has no rows or the file cannot be written.
std::optional<QString> saveExample(Runner& runner, const QString& table, const QString& path);

// The examples list: for every "*.simple" file of `folder` (the name's case
// does not matter), in name order, "[" NameTable "] " TableDescription
// " <~" path "~>"; files without a NameTable are left out. `anyFile` tells
// whether any file matched at all.
QStringList exampleEntries(const QString& folder, bool* anyFile = nullptr);

// The copy log of one creation: stamped and plain lines, and the error
// mark. Every line is also handed to `onLine` as it is added (progress).
class CopyLog {
public:
    void stamped(const QString& text);   // date and time, then the text
    void plain(const QString& text);
    void separator();                    // 61 asterisks
    void markError() { error_ = true; }

    bool error() const { return error_; }
    const QStringList& lines() const { return lines_; }
    std::function<void(const QString&)> onLine;

private:
    QStringList lines_;
    bool error_ = false;
};

// The path of an examples list entry: the text between "<~" and "~>".
QString exampleEntryPath(const QString& entry);

// Creates a new menu table from the example file at `path` and fills
// `log`. The name comes from the file, upper-cased, with "_" and the Unix
// time appended when a table of that name exists; a name that cannot be
// used creates nothing. Each row with its overflow chunks is written as one
// unit; a failure while listing or creating the table leaves nothing
// behind. After the rows the tree of the new table is checked and every
// fault logged as an error. Returns the new table's name (empty when no
// table was created).
QString createFromExample(TDANI& data, const QString& path, CopyLog& log);

// The texts of the two questions that offer the copy log.
QString offerLogQuestion(bool error);

}  // namespace exchange
}  // namespace pelmora
