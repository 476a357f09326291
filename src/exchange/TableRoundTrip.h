#pragma once
// The spreadsheet round trip of a menu table: the table (under its search
// filter) laid out on a sheet as an indented outline, edited by the
// operator, and read back row by row.
//
// Export keeps what it wrote as a snapshot of the exported rows. Read-back
// compares every sheet row with its snapshot row, not with the table as it
// is now: a row the sheet did not change is never written, so nothing done
// meanwhile in the console is reverted. A row the sheet did change is
// written only where the table row (same TM_X and TM_Y) still equals its
// snapshot; each row's update (its chunks and the row) is one unit of work
// on the second runner, committed or rolled back whole.
//
// The snapshot lives in memory for the console, and inside the file (a
// hidden, protected sheet) for the command line.
#include "store/Condition.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace pelmora {

class TDANI;
class Workbook;

namespace exchange {

// One exported row as it was read: the full text normalised as the sheet
// shows it (every line followed by CR LF); NULL numbers and texts are null
// QVariants.
struct ExportedRow {
    int x = 0;
    int y = 0;
    QString status;
    QString name;
    QString text;
    QVariant kil;
    QVariant cina;
    QVariant valuta;
    bool operator==(const ExportedRow&) const = default;
};

struct TableSnapshot {
    QString table;
    Condition filter;
    QList<ExportedRow> rows;
    // The sheet the rows are laid out on: named by the language at the
    // export, kept so that a file reads back in either language.
    QString sheetName;
    bool isEmpty() const { return table.isEmpty(); }
};

// Rows done so far of all rows.
using RowProgress = std::function<void(int done, int total)>;

// The default password of the sheet protection (the setting SHEETPASS).
QString defaultSheetPassword();
// "Data_tree" / "Дерево_данных" by the program's language.
QString treeSheetName();
// The name of the hidden sheet holding the snapshot in a file.
QString snapshotSheetName();

// The full text normalised as a list of lines: every line break (CR LF,
// CR, LF) becomes CR LF and CR LF follows the last line; "" stays "".
QString normalisedText(const QString& text);

// Reads the rows to export on the general runner (one read-only
// operation): TM_X order, with their full texts. Throws fb::Error, or
// std::invalid_argument for a name that is no menu table's.
TableSnapshot readTable(TDANI& data, const QString& table, const Condition& filter);

// Lays the snapshot out on the active sheet of `book` (renamed by the
// language), cell by cell, then protects the sheet with `password`.
// Throws SpreadsheetError.
void writeTableSheet(Workbook& book, const TableSnapshot& snapshot, const QString& password,
                     const RowProgress& progress = {});
// Adds the hidden, protected snapshot sheet after the tree sheet and makes
// the tree sheet active again. Throws SpreadsheetError.
void writeSnapshotSheet(Workbook& book, const TableSnapshot& snapshot, const QString& password);
// The snapshot kept in a file's hidden sheet. Throws SpreadsheetError when
// the workbook has none or it is not one this program wrote.
TableSnapshot readSnapshotSheet(Workbook& book);

struct ReadBackResult {
    QStringList log;     // the copy log, in the program's language
    int written = 0;     // rows updated
    int unchanged = 0;   // rows the sheet did not change
    int skipped = 0;     // status differs, numbers unreadable, field checks, changed since export
    int failed = 0;      // updates that failed (rolled back)
    bool readFailed = false;  // the sheet could not be read to the end
    bool clean() const { return skipped == 0 && failed == 0 && !readFailed; }
};

// Reads the tree sheet of `book` back against `snapshot` and updates the
// changed rows of the snapshot's table. Rows written are also written into
// `snapshot`, so that a later read-back compares against them. Never
// throws: an office failure ends the reading with the read-failure lines.
ReadBackResult readBack(Workbook& book, TDANI& data, TableSnapshot& snapshot,
                        const RowProgress& progress = {});

// Texts of the commands, in the program's language.
QString exportFailureText();
QString readFailureText();
QString openReportQuestion();

}  // namespace exchange
}  // namespace pelmora
