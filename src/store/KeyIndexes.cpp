/*
 * Finds numbered keys that lack an active descending index and creates them. descendingIndexes
 * reads the system tables into a set of "TABLE.COLUMN" strings built the same way as key(), so a
 * set lookup decides each key. addMissingIndexes reads that set once and makes each missing index
 * in its own write unit. After a failure it asks hasIndex again, for just that table, before
 * recording the error.
 */
#include "store/KeyIndexes.h"

#include "store/DataModule.h"
#include "store/WriteUnit.h"

#include <QSet>

namespace pelmora::keyindexes {

namespace {

// The tables and first columns of the active descending indexes, as
// "TABLE.COLUMN".
QSet<QString> descendingIndexes(Runner& runner, const QString& table = QString())
{
    // RDB$INDEX_TYPE = 1 selects descending indexes, and field position 0 keeps only each index's
    // leading column, so an index led by another column does not count.
    QStringList query{
        QStringLiteral("SELECT I.RDB$RELATION_NAME, S.RDB$FIELD_NAME FROM RDB$INDICES I"),
        QStringLiteral("JOIN RDB$INDEX_SEGMENTS S ON (S.RDB$INDEX_NAME = I.RDB$INDEX_NAME)"),
        QStringLiteral("WHERE (I.RDB$INDEX_TYPE = 1) AND (COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0) AND "
                       "(S.RDB$FIELD_POSITION = 0)")};
    QVariantList params;
    if (!table.isEmpty()) {
        query << QStringLiteral("AND (I.RDB$RELATION_NAME = ?)");
        params << table;
    }
    const fb::ResultTable rows = runner.select(query, params);
    QSet<QString> found;
    // System names come back space-padded, hence the trims: 'CHAT   ' and 'CHAT_NP   ' become
    // 'CHAT.CHAT_NP'.
    for (const auto& row : rows.rows)
        found.insert(row.value(0).toString().trimmed() + QLatin1Char('.') + row.value(1).toString().trimmed());
    return found;
}

QString key(const schema::NumberedKey& k)
{
    return k.table + QLatin1Char('.') + k.column;
}

}  // namespace

QVector<schema::NumberedKey> wantedKeys(Runner& runner)
{
    QVector<schema::NumberedKey> keys = schema::numberedKeys();
    const fb::ResultTable listed = runner.select(
        {QStringLiteral("SELECT L.LM_NAMETABLE FROM LIST_MAINTABLE L"),
         QStringLiteral("WHERE EXISTS (SELECT 1 FROM RDB$RELATIONS R WHERE R.RDB$RELATION_NAME = L.LM_NAMETABLE)"),
         QStringLiteral("ORDER BY L.LM_NAMETABLE")});
    for (const auto& row : listed.rows) {
        const QString name = row.value(0).toString().trimmed();
        // TABLEMAIN is skipped because numberedKeys already holds its TM_X. A name failing the
        // pattern is dropped because keyIndexStatement would throw on it.
        if (schema::isValidMenuTableName(name) && name != schema::kMainTable)
            keys.append({name, QStringLiteral("TM_X")});
    }
    return keys;
}

bool hasIndex(Runner& runner, const schema::NumberedKey& k)
{
    return descendingIndexes(runner, k.table).contains(key(k));
}

IndexCheck addMissingIndexes(Runner& runner)
{
    IndexCheck check;
    const QSet<QString> present = descendingIndexes(runner);
    for (const schema::NumberedKey& k : wantedKeys(runner)) {
        if (present.contains(key(k)))
            continue;
        try {
            runWriteUnit(runner, [&] { runner.run(schema::keyIndexStatement(k)); });
            check.added << k.table;
        } catch (const fb::Error& error) {
            // Another server starting at the same moment may have made it.
            if (!hasIndex(runner, k))
                check.failed.append({k.table, error.text()});
        }
    }
    return check;
}

}  // namespace pelmora::keyindexes
