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

class ProfileSnapshot;
class Runner;
class TDANI;

namespace exchange {

// Limits of an example file, checked before anything is created.
// The file is read whole into memory: ten thousand rows with a
// thousand-character text each take some 11 MB, so 16 MiB carries any real
// menu with room to spare.
inline constexpr qint64 kMaxExampleFileBytes = 16 * 1024 * 1024;
// Its lines: every line is looked up by section and key, which costs some
// hundred bytes of memory a line besides the file. A row takes 5 to 12
// lines, so this carries 40,000 rows and more, and a file of nothing but
// short lines holds less than a hundred megabytes while it is read.
inline constexpr qsizetype kMaxExampleLines = 500000;
// One text (a row's full text, its name, status, number, price or
// currency; the table's name and description): a hundred overflow chunks,
// some fifty printed pages, more than any menu item shows on a phone; the
// item detail a phone receives stays a few hundred kilobytes.
inline constexpr qsizetype kMaxExampleText = 100000;
// The deepest level (TM_Y) of a row. A phone walks a menu one level per
// screen, so real menus are a handful of levels deep; the bound keeps the
// tree exports (one indent per level on every row) within a small
// multiple of the file, however its rows nest.
inline constexpr int kMaxExampleDepth = 64;

// Why an example file cannot be loaded, or nothing when its content is
// within the limits above and holds every row section it names: sections
// "Number1" to "Number" NumberPosition, each with X, Y and Xmain that a
// table of that many rows can hold (X and Y 0 to NumberPosition, Y at
// most kMaxExampleDepth, Xmain 0 to NumberPosition - 1; an X or Y of 0
// ends the rows as the loader's own check does) and texts of at most
// kMaxExampleText characters. Reads the file as the load does, without a
// database.
std::optional<QString> checkExample(const ProfileSnapshot& file);

// The content of the example file at `path`, or the reason it cannot be
// read: not a regular file, unreadable, larger than kMaxExampleFileBytes
// or of more than kMaxExampleLines lines.
std::optional<QByteArray> readExampleBytes(const QString& path, QString* why);

// A load that did not finish (the program was killed, the power went)
// leaves its table marked in the database: the table's description holds
// the mark and the number of the database attachment that made it, written
// in the transaction that creates the table and removed when the load ends.
// Removes the table, its list entry and its chunks for every mark whose
// attachment is gone (or is this one: no load of this program is under way
// when this runs) and returns the names removed.
QStringList removeUnfinishedLoads(Runner& runner);
// The line that says so (copy log, work report).
QString unfinishedLoadRemovedText(const QString& name);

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
// A table of many thousand rows writes a dozen lines for each: the log
// keeps its first and its last kKeptLines / 2 lines, and says in between
// how many it left out.
class CopyLog {
public:
    static constexpr int kKeptLines = 20000;

    void stamped(const QString& text);   // date and time, then the text
    void plain(const QString& text);
    void separator();                    // 61 asterisks
    void markError() { error_ = true; }

    bool error() const { return error_; }
    QStringList lines() const;
    std::function<void(const QString&)> onLine;

private:
    QStringList head_;
    QStringList tail_;
    qint64 leftOut_ = 0;
    bool error_ = false;
};

// The path of an examples list entry: the text between "<~" and "~>".
QString exampleEntryPath(const QString& entry);

// Creates a new menu table from the example file at `path` and fills
// `log`. What unfinished loads left is removed first. A file that
// checkExample refuses creates nothing. The name comes from the file,
// upper-cased, with "_" and the Unix time appended when a table of that
// name exists; a name that cannot be used creates nothing. Each row with
// its overflow chunks is written as one unit; a failure while listing or
// creating the table leaves nothing behind. After the rows the tree of the
// new table is checked: every fault is logged as an error and the table is
// removed. Returns the new table's name (empty when no table was left).
QString createFromExample(TDANI& data, const QString& path, CopyLog& log);

// The texts of the two questions that offer the copy log.
QString offerLogQuestion(bool error);

}  // namespace exchange
}  // namespace pelmora
