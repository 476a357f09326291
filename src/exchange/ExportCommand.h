#pragma once
// pelmora --export clients|journal|messages FILE [--home DIR]: one of the
// spreadsheet exports written to a file, without a window.
#include <QStringList>

namespace pelmora {

class Spreadsheet;

namespace exchange {

// Runs the command with the program's arguments (without the program's own
// name) through `office`. Prints the usage with --help (exit 0) or a bad
// argument (exit 2); otherwise opens the database of the program folder,
// writes FILE in the format of its extension (.ods, .xlsx, .xls, .csv) and
// returns 0, or prints one line on stderr and returns 1.
int runExport(const QStringList& args, Spreadsheet& office);

QString exportUsage();

}  // namespace exchange
}  // namespace pelmora
