#pragma once
// The spreadsheet exports of the client accounts, the comment journal and
// the personal messages: one procedure with three sets of inputs.
//
// The member's rows are read on the general runner; a new workbook gets the
// headers in row 1 (in the program's language), row 2 stays empty, the rows
// follow from row 3 as plain values (texts stay texts, numbers numbers,
// NULL an empty cell). The block from A1 to the last column of the row
// after the data is set in "Arial cur" 10, its columns fitted, A1 selected.
// Then the workbook is shown and left open (never saved), or, when a file
// is given, stored in that file and closed.
#include "store/Condition.h"

#include <QString>
#include <QStringList>
#include <functional>

namespace pelmora {

class Spreadsheet;
class TDANI;

namespace exchange {

// Rows written so far of all rows; called at the start and after every
// block of rows.
using Progress = std::function<void(int done, int total)>;

enum class ExportMember { Clients, Journal, Messages };

struct ExportResult {
    int rowsWritten = 0;
    int rowsTotal = 0;
    // Empty when the whole sheet was made (and stored, for a file); else
    // the message for the operator or the command line, which says how many
    // rows were written when the failure came in the middle of the rows.
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// The client accounts (the main window's `Exel2`).
ExportResult exportClients(Spreadsheet& office, TDANI& data, const Progress& progress = {},
                           const QString& file = {});
// The comment journal under the journal window's selection (its `Excel1`);
// an empty condition exports the whole journal. Always in order of number.
ExportResult exportJournal(Spreadsheet& office, TDANI& data, const Condition& selection,
                           const Progress& progress = {}, const QString& file = {});
// The personal messages under the messages window's selection (its
// `SpeedButton1`); an empty condition exports every message.
ExportResult exportMessages(Spreadsheet& office, TDANI& data, const Condition& selection,
                            const Progress& progress = {}, const QString& file = {});

// Any member by its value; `selection` is not used for the accounts.
ExportResult exportMember(ExportMember member, Spreadsheet& office, TDANI& data,
                          const Condition& selection = {}, const Progress& progress = {},
                          const QString& file = {});

// The query lines and the sheet headers (in the program's language) of a
// member.
QStringList exportQuery(ExportMember member, const Condition& selection = {});
QStringList exportHeaders(ExportMember member);

}  // namespace exchange
}  // namespace pelmora
