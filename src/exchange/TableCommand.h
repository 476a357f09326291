#pragma once
// pelmora --export-table TABLE FILE [--home DIR] and
// pelmora --import-table FILE [--home DIR]: the round trip of a menu table
// through a spreadsheet file, without a window. The file keeps the exported
// rows in a hidden, protected sheet; the import writes only the rows the
// sheet changed and the table still holds as exported.
#include <QStringList>

namespace pelmora {

class Spreadsheet;

namespace exchange {

// Both take the program's arguments (without the program's own name).
// --help prints the usage (exit 0), a bad argument the usage (exit 2); a
// failure one line on stderr (exit 1).
int runExportTable(const QStringList& args, Spreadsheet& office);
// Prints the copy log on stdout; exit 1 also when a row failed, was
// skipped or the sheet could not be read to the end.
int runImportTable(const QStringList& args, Spreadsheet& office);

QString exportTableUsage();
QString importTableUsage();

}  // namespace exchange
}  // namespace pelmora
