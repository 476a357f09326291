#pragma once
// Helpers for the batch and move tests: an exact snapshot of a table and of
// every overflow chunk, a trigger that makes one kind of statement fail,
// and the expected rows after a block swap.
#include "RecordFixture.h"

#include <QStringList>

namespace pelmora::test {

// Every column of every row of `table` (by TM_X) and every TABLETEXT row
// (by TT_NP), as text: equal snapshots mean equal contents.
inline QStringList snapshot(MenuDatabase& db, const QString& table)
{
    QStringList lines;
    const auto dump = [&](const fb::ResultTable& rows) {
        for (int i = 0; i < rows.size(); ++i) {
            QStringList cells;
            for (int c = 0; c < rows.columns.size(); ++c)
                cells << (rows.rows[i][c].isNull() ? QStringLiteral("<null>") : rows.displayText(i, c));
            lines << cells.join(QLatin1Char('|'));
        }
    };
    dump(db.sql({QStringLiteral("SELECT * FROM ") + table, QStringLiteral("ORDER BY TM_X")}));
    dump(db.sql({QStringLiteral("SELECT TT_NP, TT_NMAIN, TT_NAMETABLE, TT_TEXT FROM TABLETEXT ORDER BY TT_NP")}));
    return lines;
}

// A trigger on `table` that raises an exception before the statements
// `when` (e.g. "BEFORE UPDATE") for rows meeting `condition` (in terms of
// OLD / NEW). Returns its name, to be dropped afterwards.
inline QString failingTrigger(MenuDatabase& db, const QString& table, const QString& when,
                              const QString& condition, const QString& name)
{
    if (db.count(QStringLiteral("RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = 'E_FORCED'")) == 0)
        db.sql({QStringLiteral("CREATE EXCEPTION E_FORCED 'failure forced by the test'")});
    db.sql({QStringLiteral("CREATE TRIGGER ") + name + QStringLiteral(" FOR ") + table,
            QStringLiteral("ACTIVE ") + when + QStringLiteral(" AS"), QStringLiteral("BEGIN"),
            QStringLiteral("  IF (") + condition + QStringLiteral(") THEN EXCEPTION E_FORCED;"),
            QStringLiteral("END")});
    return name;
}

// The rows after block [a, b) and block [b, e) changed places: positions
// and parent references in either block move, everything else stays.
inline QVector<MenuRow> swapped(QVector<MenuRow> rows, int a, int b, int e)
{
    const auto moved = [&](int p) {
        if (p >= a && p < b)
            return p + (e - b);
        if (p >= b && p < e)
            return p - (b - a);
        return p;
    };
    for (MenuRow& row : rows) {
        row.x = moved(row.x);
        row.xmain = moved(row.xmain);
    }
    std::sort(rows.begin(), rows.end(), [](const MenuRow& l, const MenuRow& r) { return l.x < r.x; });
    return rows;
}

}  // namespace pelmora::test
