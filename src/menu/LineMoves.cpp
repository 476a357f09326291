/*
 * Moves a menu line together with its block past its neighbouring sibling's block, as one
 * transaction on RIZNE. A block is the line plus the following rows up to the first row whose
 * parent position is not greater than the line's parent. move refuses while parked rows or texts
 * exist, then finds the sibling and lets swapBlocks exchange the two adjacent blocks in the table
 * and in TABLETEXT. After a commit, it calls beforeReopen, reopens the main view and makes the
 * moved line current.
 */
#include "menu/LineMoves.h"

#include "platform/Dialogs.h"
#include "platform/Language.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"
#include "store/Schema.h"

namespace pelmora::menu {

namespace {

// The first value of a one-row answer; 0 for NULL or no row.
int scalar(const fb::ResultTable& result)
{
    // A missing row and a NULL aggregate both come back as 0 here.
    const QVariant value = result.rows.value(0).value(0);
    return value.isNull() ? 0 : value.toInt();
}

}  // namespace

QString LineMoves::topLineText()
{
    return tr2(QStringLiteral("It is not possible to raise the line - its the top line"),
               QStringLiteral("Нет возможности поднять строку - это верхняя строка"));
}

QString LineMoves::bottomLineText()
{
    return tr2(QStringLiteral("It is not possible to lower the line - its the bottom line"),
               QStringLiteral("Нет возможности опустить строку - это нижняя строка"));
}

QString LineMoves::parkedRowsText()
{
    return tr2(QStringLiteral("The table holds rows or texts at negative positions, left by an interrupted "
                              "operation. Lines cannot be moved until they are put back or removed."),
               QStringLiteral("В таблице есть строки или тексты с отрицательными позициями, оставленные "
                              "прерванной операцией. Перемещать строки нельзя, пока они не возвращены на "
                              "место или не удалены."));
}

// Exchanges block A = [a, b) with block B = [b, e), which follows it directly. With a = 5, b = 8
// and e = 10, A's rows 5..7 become 7..9 and B's rows 8..9 become 5..6. The order matters: each
// WHERE clause picks rows by positions that a later statement changes.
void swapBlocks(Runner& runner, const QString& table, int a, int b, int e)
{
    const int d = b - a;  // how far B moves forward
    const int s = e - b;  // how far A moves back
    const QString update = QStringLiteral("UPDATE ") + table;
    // Park A at negative positions.
    runner.run({update, QStringLiteral("SET TM_X = TM_X * (-1)"), QStringLiteral("WHERE (TM_X >= ?) AND (TM_X < ?)")},
               {a, b});
    // A's texts are parked too, so the TT_NMAIN shift of B below cannot reach them.
    runner.run({QStringLiteral("UPDATE TABLETEXT"), QStringLiteral("SET TT_NMAIN = TT_NMAIN * (-1)"),
                QStringLiteral("WHERE (TT_NAMETABLE = ?) AND (TT_NMAIN >= ?) AND (TT_NMAIN < ?)")},
               {table, a, b});
    // B forward by d; the parent of B's head lies before A and stays.
    runner.run({update, QStringLiteral("SET TM_XMAIN = TM_XMAIN - ?"), QStringLiteral("WHERE (TM_X > ?) AND (TM_X < ?)")},
               {d, b, e});
    // This runs after B's parent update, because that update found B's rows by these positions.
    runner.run({update, QStringLiteral("SET TM_X = TM_X - ?"), QStringLiteral("WHERE (TM_X >= ?) AND (TM_X < ?)")},
               {d, b, e});
    runner.run({QStringLiteral("UPDATE TABLETEXT"), QStringLiteral("SET TT_NMAIN = TT_NMAIN - ?"),
                QStringLiteral("WHERE (TT_NAMETABLE = ?) AND (TT_NMAIN >= ?) AND (TT_NMAIN < ?)")},
               {d, table, b, e});
    // A back behind B; its head (the parked row with the largest value, -a)
    // keeps its parent.
    runner.run({update, QStringLiteral("SET TM_XMAIN = TM_XMAIN + (?)"),
                QStringLiteral("WHERE (TM_X < 0) AND (TM_X < (SELECT MAX(TM_X) FROM ") + table
                    + QStringLiteral(" WHERE TM_X < 0))")},
               {s});
    // Unparking turns -p into p + s, so with s = 2 a parked -5 becomes 7. The parent update above
    // found A's rows only by their negative sign.
    runner.run({update, QStringLiteral("SET TM_X = (TM_X * (-1)) + (?)"), QStringLiteral("WHERE (TM_X < 0)")}, {s});
    runner.run({QStringLiteral("UPDATE TABLETEXT"), QStringLiteral("SET TT_NMAIN = (TT_NMAIN * (-1)) + (?)"),
                QStringLiteral("WHERE (TT_NMAIN < 0) AND (TT_NAMETABLE = ?)")},
               {s, table});
}

LineMoves::LineMoves(ProgramState& state) : state_(state) {}

MoveResult LineMoves::moveUp(int x)
{
    return move(x, true);
}

MoveResult LineMoves::moveDown(int x)
{
    return move(x, false);
}

MoveResult LineMoves::move(int x, bool up)
{
    using Outcome = MoveResult::Outcome;
    MoveResult result{Outcome::NoRow, x};
    const QString table = state_.activeTable;
    // The table name goes into the SQL text, so an invalid name, or a position below 1, returns
    // NoRow before any transaction starts.
    if (x < 1 || !schema::isValidMenuTableName(table))
        return result;
    Runner& runner = state_.data.RIZNE;
    QString refusal;
    try {
        runner.begin();
        const fb::ResultTable row =
            runner.run({QStringLiteral("SELECT TM_XMAIN FROM ") + table, QStringLiteral("WHERE (TM_X = ?)")}, {x});
        if (row.isEmpty()) {
            runner.rollback();
            return result;
        }
        const int xmain = scalar(row);
        // Any negative TM_X or TT_NMAIN refuses the move, because swapBlocks finds A only by its
        // negative sign and would carry leftover rows along with it.
        const int parkedRows = scalar(runner.run(
            {QStringLiteral("SELECT COUNT(*) FROM ") + table, QStringLiteral("WHERE (TM_X < 0)")}));
        const int parkedChunks = scalar(runner.run({QStringLiteral("SELECT COUNT(*) FROM TABLETEXT"),
                                                    QStringLiteral("WHERE (TT_NAMETABLE = ?) AND (TT_NMAIN < 0)")},
                                                   {table}));
        // The end of a block: the first later row that is not inside it.
        const auto blockEnd = [&](int head) {
            const int end = scalar(runner.run({QStringLiteral("SELECT MIN(TM_X) FROM ") + table,
                                               QStringLiteral("WHERE (TM_X > ?) AND (TM_XMAIN <= ?)")},
                                              {head, xmain}));
            // MIN over no rows comes back as 0, and the block then runs one past the table's
            // largest position.
            if (end != 0)
                return end;
            return scalar(runner.run({QStringLiteral("SELECT MAX(TM_X) FROM ") + table})) + 1;
        };
        if (parkedRows + parkedChunks > 0) {
            result.outcome = Outcome::ParkedRows;
            refusal = parkedRowsText();
        } else if (up) {
            // The nearest earlier row with the same parent is the previous sibling; 0 means there
            // is none.
            const int previous = scalar(runner.run({QStringLiteral("SELECT MAX(TM_X) FROM ") + table,
                                                    QStringLiteral("WHERE (TM_X < ?) AND (TM_XMAIN = ?)")},
                                                   {x, xmain}));
            if (previous == 0) {
                result.outcome = Outcome::TopLine;
                refusal = topLineText();
            } else {
                // The previous sibling's block [previous, x) swaps with the line's block [x, end),
                // so the line lands at previous.
                swapBlocks(runner, table, previous, x, blockEnd(x));
                result = {Outcome::Moved, previous};
            }
        } else {
            const int next = scalar(runner.run({QStringLiteral("SELECT MIN(TM_X) FROM ") + table,
                                                QStringLiteral("WHERE (TM_X > ?) AND (TM_XMAIN = ?)")},
                                               {x, xmain}));
            if (next == 0) {
                result.outcome = Outcome::BottomLine;
                refusal = bottomLineText();
            } else {
                // The line's block [x, next) swaps with the next sibling's block [next, end). With
                // x = 5, next = 8 and end = 10, the line lands at 5 + 2 = 7.
                const int end = blockEnd(next);
                swapBlocks(runner, table, x, next, end);
                result = {Outcome::Moved, x + (end - next)};
            }
        }
        // Refusals read inside the transaction too, so they roll it back instead of leaving it
        // open.
        if (result.moved())
            runner.commit();
        else
            runner.rollback();
    } catch (const std::exception& error) {
        try {
            runner.rollback();
        } catch (const std::exception&) {
            // Gone with the connection: nothing of the move was kept.
        }
        Dialogs::instance().message(QString::fromUtf8(error.what()));
        // A failure returns before the hook and the reopen, so the view is not touched.
        return {Outcome::Failed, x};
    }
    if (!refusal.isEmpty()) {
        Dialogs::instance().message(refusal);
        return result;
    }

    // The view shows the table again (through the filter, which a caller
    // may first make follow the moved row), the moved row current when the
    // view shows it.
    if (beforeReopen)
        beforeReopen(result.x);
    // The hook gets the new position before the view's SQL is rebuilt, so a filter that names a
    // row by position can follow the moved row.
    View& view = state_.data.TABLE_MAIN;
    try {
        view.close();
        state_.data.setMainTableSql(table, state_.searchFilter);
        view.open();
        const fb::ResultTable& rows = view.table();
        // moveTo is 1-based, hence row + 1. When the filter hides the moved row, the view keeps
        // the position that open gave it.
        for (int row = 0; row < rows.size(); ++row) {
            if (rows.value(row, QStringLiteral("TM_X")).toInt() == result.x) {
                view.moveTo(row + 1);
                break;
            }
        }
    } catch (const std::exception& error) {
        // A reopen error is only shown, since the move has already committed and the result still
        // reports Moved.
        Dialogs::instance().message(QString::fromUtf8(error.what()));
    }
    return result;
}

}  // namespace pelmora::menu
