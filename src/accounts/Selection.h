#pragma once
// What the messages window and the journal window share: building a
// selection condition from the ticked search boxes, reopening a window's
// view, and running several statements as one unit.
#include "store/Condition.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace pelmora {
class Runner;
class View;
}  // namespace pelmora

namespace pelmora::accounts {

// Joins the terms of the ticked criteria: the first opens with "WHERE (",
// every later one with " AND (". No term: an empty condition.
class ConditionBuilder {
public:
    void add(const QString& term, const QVariantList& params, const QString& display);
    // "column LIKE '%' || ? || '%'": the column contains the typed text
    // ("%" and "_" in it keep their LIKE meaning).
    void addContains(const QString& column, const QString& typed, const QString& caption);
    Condition result() const { return condition_; }

private:
    Condition condition_;
};

// A typed text as a bound value: never NULL, even when the box is empty.
QVariant textValue(const QString& text);

// The distinct values of `column` in `table` that contain `typed`, for a
// drop-down list (read on the general runner).
QStringList distinctValues(Runner& runner, const QString& table, const QString& column,
                           const QString& typed);

// Reopens the view and moves to row number `recNo` (the last row when the
// view became shorter).
void reopenAt(View& view, int recNo);
// Reopens the view and moves back to the row whose `keyColumn` equals the
// current one; when that row is gone, to the same row number.
void reopenKeepingRow(View& view, const QString& keyColumn);

// Runs `steps` on `runner` as one unit: commits what is open, starts a
// transaction, runs, commits. Any failure rolls everything back and is
// rethrown.
void runAsUnit(Runner& runner, const std::function<void()>& steps);

// "The table is empty" / "Таблица пустая".
QString emptyTableText();
// "INVALID INPUT" / "НЕВЕРНЫЕ ВХОДНЫЕ ДАННЫЕ".
QString invalidInputText();

}  // namespace pelmora::accounts
