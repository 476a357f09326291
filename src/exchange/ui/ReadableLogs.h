#pragma once
// The copy logs as the report window shows them to the operator: a
// summary line first, then the rows. A statement the copy ran shows as the
// row it wrote; rows a read-back found unchanged are only counted.
#include <QString>
#include <QStringList>

namespace pelmora::exchange {

struct ReadBackResult;

// The log of creating a table from an example. `table` is the table made
// (empty when none was left); `error` whether the copy marked an error.
QStringList readableExampleLog(const QStringList& lines, const QString& table, bool error);

// The log of reading a spreadsheet back: the summary of `result`, then the
// lines of every row that was changed, skipped or failed.
QStringList readableReadBackLog(const ReadBackResult& result);

// One row insert of the copy ("INSERT INTO t (...) VALUES (x, y, ...)") as
// "X = 5, Y = 2, ... Name = 'Tea'"; empty when the text is no such insert.
QString insertedRowText(const QString& statement);

}  // namespace pelmora::exchange
