/*
 * Helpers shared by the account windows. ConditionBuilder collects a WHERE clause, its bound
 * parameters and a readable summary in one Condition, term by term. Parameters are appended in the
 * same order as their terms, so each ? lines up with its value. The free functions read through a
 * Runner or View, or wrap steps in begin, commit and rollback.
 */
#include "accounts/Selection.h"

#include "platform/Language.h"
#include "store/DataModule.h"

namespace pelmora::accounts {

void ConditionBuilder::add(const QString& term, const QVariantList& params, const QString& display)
{
    // Each term is put in parentheses so an OR inside it cannot leak into the AND chain: terms a
    // and b give "WHERE (a) AND (b)".
    condition_.sql += (condition_.sql.isEmpty() ? QStringLiteral("WHERE (") : QStringLiteral(" AND ("))
                      + term + QLatin1Char(')');
    condition_.params += params;
    // Display parts are joined with "; " and nothing comes before the first, so two terms read "x;
    // y".
    if (!condition_.display.isEmpty())
        condition_.display += QStringLiteral("; ");
    condition_.display += display;
}

void ConditionBuilder::addContains(const QString& column, const QString& typed, const QString& caption)
{
    // The value gets a type as wide as any text the columns hold, so a long
    // search text is simply not found instead of failing the statement.
    add(column + QStringLiteral(" LIKE '%' || CAST(? AS VARCHAR(8000)) || '%'"), {textValue(typed)},
        caption + QStringLiteral(" \"") + typed + QLatin1Char('"'));
}

QVariant textValue(const QString& text)
{
    // A NULL parameter would make the concatenated LIKE pattern NULL and match nothing. An empty
    // string gives '%%', which matches every non-NULL value.
    return QVariant(text.isNull() ? QStringLiteral("") : text);
}

QStringList distinctValues(Runner& runner, const QString& table, const QString& column,
                           const QString& typed)
{
    // Table and column come from the program, never from the operator.
    const fb::ResultTable rows = runner.select(
        {QStringLiteral("SELECT ") + column + QStringLiteral(" FROM ") + table,
         QStringLiteral("WHERE (") + column + QStringLiteral(" LIKE '%' || CAST(? AS VARCHAR(8000)) || '%')"),
         QStringLiteral("GROUP BY ") + column},
        {textValue(typed)});
    QStringList values;
    for (const auto& row : rows.rows)
        values << row.value(0).toString();
    return values;
}

void reopenAt(View& view, int recNo)
{
    view.open();
    if (recNo > 1)
        view.moveTo(recNo);
}

void reopenKeepingRow(View& view, const QString& keyColumn)
{
    // The row number and key are taken before open() replaces the rows they come from.
    const int noted = view.recNo();
    const QVariant key = view.value(keyColumn);
    view.open();
    if (!key.isNull()) {
        const fb::ResultTable& rows = view.table();
        const int column = rows.column(keyColumn);
        // A negative column, meaning the key column was not found, skips the search. Here row is
        // 0-based, while moveTo takes 1-based numbers.
        for (int row = 0; column >= 0 && row < rows.size(); ++row) {
            if (rows.rows[row][column] == key) {
                view.moveTo(row + 1);
                return;
            }
        }
    }
    if (noted > 1)
        view.moveTo(noted);
}

void runAsUnit(Runner& runner, const std::function<void()>& steps)
{
    // begin() sits outside the try, so a failing begin is not followed by a rollback.
    runner.begin();
    try {
        steps();
        runner.commit();
    } catch (...) {
        try {
            runner.rollback();
        } catch (...) {
            // The first failure is the one to report; the transaction is gone.
        }
        // A bare throw rethrows the original exception from steps or commit, not one from the
        // rollback.
        throw;
    }
}

QString emptyTableText() { return tr2(QStringLiteral("The table is empty"), QStringLiteral("Таблица пустая")); }

QString invalidInputText()
{
    return tr2(QStringLiteral("INVALID INPUT"), QStringLiteral("НЕВЕРНЫЕ ВХОДНЫЕ ДАННЫЕ"));
}

}  // namespace pelmora::accounts
