/*
 * Makes sure each watched table carries an active change trigger, and tells whether a table's copy
 * can be kept exact. activeTriggers reads all active table triggers once into a "TABLE.TRIGGER"
 * set that key() matches. addMissingTriggers walks watchedTables, creates each missing trigger in
 * its own write unit and records the server's text when that fails. isWatched answers for one
 * table with a single counting query.
 */
#include "store/MenuWatch.h"

#include "store/DataModule.h"
#include "store/Schema.h"
#include "store/WriteUnit.h"

#include <QSet>

namespace pelmora::menuwatch {

namespace {

// The active triggers of the tables, as (table, trigger) in upper case.
QSet<QString> activeTriggers(Runner& runner)
{
    const fb::ResultTable rows = runner.select(
        {QStringLiteral("SELECT RDB$RELATION_NAME, RDB$TRIGGER_NAME FROM RDB$TRIGGERS"),
         QStringLiteral("WHERE (RDB$RELATION_NAME IS NOT NULL) AND (COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0)")});
    QSet<QString> found;
    for (const auto& row : rows.rows)
        found.insert(row.value(0).toString().trimmed() + QLatin1Char('.') + row.value(1).toString().trimmed());
    return found;
}

QString key(const QString& table)
{
    // Unquoted names are stored upper case, so the generated name is upper-cased to match:
    // 'ChangeTABLETEXT' is looked up as 'CHANGETABLETEXT'.
    return table + QLatin1Char('.') + schema::menuChangeTriggerName(table).toUpper();
}

}  // namespace

QStringList watchedTables(Runner& runner)
{
    QStringList tables{schema::kMainTable};
    tables << schema::menuDataTables();
    const fb::ResultTable listed = runner.select(
        {QStringLiteral("SELECT L.LM_NAMETABLE FROM LIST_MAINTABLE L"),
         QStringLiteral("WHERE EXISTS (SELECT 1 FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = L.LM_NAMETABLE)"),
         QStringLiteral("ORDER BY L.LM_NAMETABLE")});
    for (const auto& row : listed.rows) {
        const QString name = row.value(0).toString().trimmed();
        // A name already in the list is not added twice. A name failing the pattern is dropped
        // because menuChangeTrigger would throw on it.
        if (schema::isValidMenuTableName(name) && !tables.contains(name))
            tables << name;
    }
    return tables;
}

TriggerCheck addMissingTriggers(Runner& runner)
{
    TriggerCheck check;
    const QSet<QString> present = activeTriggers(runner);
    for (const QString& table : watchedTables(runner)) {
        if (present.contains(key(table)))
            continue;
        try {
            runWriteUnit(runner, [&] { runner.run(schema::menuChangeTrigger(table)); });
            check.added << table;
        } catch (const fb::Error& error) {
            check.failed.append({table, error.text()});
        }
    }
    return check;
}

bool isWatched(Runner& runner, const QString& table)
{
    const fb::ResultTable rows = runner.select(
        {QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS"),
         QStringLiteral("WHERE (COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0)"),
         QStringLiteral("AND (((RDB$RELATION_NAME = ?) AND (RDB$TRIGGER_NAME = ?))"),
         QStringLiteral("  OR ((RDB$RELATION_NAME = 'TABLETEXT') AND (RDB$TRIGGER_NAME = ?)))")},
        {table, schema::menuChangeTriggerName(table).toUpper(),
         schema::menuChangeTriggerName(QStringLiteral("TABLETEXT")).toUpper()});
    // COUNT(*) is 2 only when the table's own trigger row and TABLETEXT's are both active; an
    // empty result counts as not watched.
    return !rows.isEmpty() && rows.rows.first().value(0).toLongLong() == 2;
}

}  // namespace pelmora::menuwatch
