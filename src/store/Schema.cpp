/*
 * Produces the SQL the store runs, each statement a QStringList of lines: the fixed creation
 * script, the statements for a new or dropped menu table, change triggers, descending key indexes,
 * and inserts numbered by largest key plus one. A table or column name is spliced into SQL only
 * after an anchored pattern check, which throws std::invalid_argument on failure. Each numbered
 * table has one SentinelForm, which sentinelRemoval, sentinelInsert and realRowInsert read.
 * sentinelGuardedInsert runs them as remove, insert sentinel, insert rows, remove, inside one
 * write unit.
 */
#include "store/Schema.h"

#include "store/DataModule.h"
#include "store/WriteUnit.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <stdexcept>

namespace pelmora::schema {

const QVector<QStringList>& creationStatements()
{
    // Built once on first call. Order matters: each index and trigger follows the table it names.
    // The TABLEMAIN statement must stay first because menuTableStatements copies
    // creationStatements().first() as the layout of every menu table.
    static const QVector<QStringList> statements = {
        {QStringLiteral("CREATE TABLE TABLEMAIN"),
         QStringLiteral("(TM_X  INTEGER NOT NULL, "),
         QStringLiteral(" TM_Y  INTEGER NOT NULL, "),
         QStringLiteral(" TM_XMAIN  INTEGER NOT NULL, "),
         QStringLiteral(" TM_STATUS  VARCHAR(5) NOT NULL, "),
         QStringLiteral(" TM_NAME  VARCHAR(300), "),
         QStringLiteral(" TM_PATH  VARCHAR(1000), "),
         QStringLiteral(" TM_KIL  INTEGER, "),
         QStringLiteral(" TM_CINA  NUMERIC(9, 2), "),
         QStringLiteral(" TM_VALUTA  VARCHAR(20)) ")},
        {QStringLiteral("CREATE INDEX IND_TM_XMAIN ON TABLEMAIN (TM_XMAIN)")},
        {QStringLiteral("CREATE INDEX IND_TM_TM_X ON TABLEMAIN (TM_X)")},
        {QStringLiteral("CREATE TABLE TABLETEXT"),
         QStringLiteral("(TT_NP  INTEGER NOT NULL PRIMARY KEY, "),
         QStringLiteral(" TT_NMAIN  INTEGER NOT NULL, "),
         QStringLiteral(" TT_NAMETABLE  VARCHAR(30) NOT NULL, "),
         QStringLiteral(" TT_TEXT  VARCHAR(1000)) ")},
        {QStringLiteral("CREATE INDEX IND_TT_NMAIN ON TABLETEXT (TT_NMAIN)")},
        {QStringLiteral("CREATE INDEX IND_TT_NAMETABLE ON TABLETEXT (TT_NAMETABLE)")},
        {QStringLiteral("CREATE TABLE CLIENT"),
         QStringLiteral("(TC_NAMECLIENT  VARCHAR(50) NOT NULL PRIMARY KEY, "),
         QStringLiteral(" TC_TELEFON  VARCHAR(50), "),
         QStringLiteral(" TC_LOGIN  VARCHAR(50), "),
         QStringLiteral(" TC_PASS  VARCHAR(50), "),
         QStringLiteral(" TC_OLDVHID  VARCHAR(30), "),
         QStringLiteral(" TC_SETDODATK  VARCHAR(3000), "),
         QStringLiteral(" TC_ZABORONADATA  VARCHAR(30))")},
        {QStringLiteral("CREATE TABLE ACTIVCONNECT"),
         QStringLiteral("(AC_NUMBER  INTEGER NOT NULL, "),
         QStringLiteral(" AC_IP  VARCHAR(15) NOT NULL PRIMARY KEY, "),
         QStringLiteral(" AC_NAMECLIENT  VARCHAR(50) NOT NULL, "),
         QStringLiteral(" AC_WIDTH  INTEGER, "),
         QStringLiteral(" AC_HEIGHT  INTEGER, "),
         QStringLiteral(" AC_DATATIME  VARCHAR(30)) ")},
        {QStringLiteral("CREATE INDEX IND_AC_NAMECLIENT ON ACTIVCONNECT (AC_NAMECLIENT)")},
        {QStringLiteral("CREATE TRIGGER InsertACTIVCONNECT FOR ACTIVCONNECT"),
         QStringLiteral("ACTIVE"),
         QStringLiteral("AFTER INSERT"),
         QStringLiteral("AS"),
         QStringLiteral("BEGIN"),
         QStringLiteral("   POST_EVENT 'EV_InsertACTIVCONNECT';"),
         QStringLiteral("END")},
        {QStringLiteral("CREATE TRIGGER UpdateACTIVCONNECT FOR ACTIVCONNECT"),
         QStringLiteral("ACTIVE"),
         QStringLiteral("AFTER UPDATE"),
         QStringLiteral("AS"),
         QStringLiteral("BEGIN"),
         QStringLiteral("   POST_EVENT 'EV_UpdateACTIVCONNECT';"),
         QStringLiteral("END")},
        {QStringLiteral("CREATE TRIGGER DeleteACTIVCONNECT FOR ACTIVCONNECT"),
         QStringLiteral("ACTIVE"),
         QStringLiteral("AFTER DELETE"),
         QStringLiteral("AS"),
         QStringLiteral("BEGIN"),
         QStringLiteral("   POST_EVENT 'EV_DeleteACTIVCONNECT';"),
         QStringLiteral("END")},
        {QStringLiteral("CREATE TABLE ZHURNAL"),
         QStringLiteral("(TZ_NUMBER  INTEGER NOT NULL PRIMARY KEY, "),
         QStringLiteral(" TZ_DATATIME  VARCHAR(30) NOT NULL, "),
         QStringLiteral(" TZ_IP  VARCHAR(15) NOT NULL, "),
         QStringLiteral(" TZ_NAMECLIENT  VARCHAR(50) NOT NULL, "),
         QStringLiteral(" TZ_KOMENT  VARCHAR(1000), "),
         QStringLiteral(" TZ_DATABASE_LINK  VARCHAR(300) NOT NULL) ")},
        {QStringLiteral("CREATE INDEX IND_TZ_NAMECLIENT ON ZHURNAL (TZ_NAMECLIENT)")},
        {QStringLiteral("CREATE TRIGGER InsertZHURNAL FOR ZHURNAL"),
         QStringLiteral("ACTIVE"),
         QStringLiteral("AFTER INSERT"),
         QStringLiteral("AS"),
         QStringLiteral("BEGIN"),
         QStringLiteral("   POST_EVENT 'EV_InsertZHURNAL';"),
         QStringLiteral("END")},
        {QStringLiteral("CREATE TRIGGER UpdateZHURNAL FOR ZHURNAL"),
         QStringLiteral("ACTIVE"),
         QStringLiteral("AFTER UPDATE"),
         QStringLiteral("AS"),
         QStringLiteral("BEGIN"),
         QStringLiteral("   POST_EVENT 'EV_UpdateZHURNAL';"),
         QStringLiteral("END")},
        {QStringLiteral("CREATE TRIGGER DeleteZHURNAL FOR ZHURNAL"),
         QStringLiteral("ACTIVE"),
         QStringLiteral("AFTER DELETE"),
         QStringLiteral("AS"),
         QStringLiteral("BEGIN"),
         QStringLiteral("   POST_EVENT 'EV_DeleteZHURNAL';"),
         QStringLiteral("END")},
        {QStringLiteral("CREATE TABLE LIST_MAINTABLE"),
         QStringLiteral("(LM_NUMBER  INTEGER NOT NULL, "),
         QStringLiteral(" LM_NAMETABLE  VARCHAR(30) NOT NULL PRIMARY KEY) ")},
        {QStringLiteral("CREATE TABLE CHAT"),
         QStringLiteral("(CHAT_NP  INTEGER  NOT NULL PRIMARY KEY, "),
         QStringLiteral(" CHAT_NAMECLIENT  VARCHAR(50) NOT NULL, "),
         QStringLiteral(" CHAT_IP  VARCHAR(15) NOT NULL, "),
         QStringLiteral(" CHAT_FORCLIENT  VARCHAR(50), "),
         QStringLiteral(" CHAT_TEXT  VARCHAR(3000), "),
         QStringLiteral(" CHAT_DATACLOSE  VARCHAR(30)) ")},
        {QStringLiteral("CREATE TRIGGER UpdateCHAT FOR CHAT"),
         QStringLiteral("ACTIVE"),
         QStringLiteral("AFTER UPDATE"),
         QStringLiteral("AS"),
         QStringLiteral("BEGIN"),
         QStringLiteral("   POST_EVENT 'EV_UpdateCHAT';"),
         QStringLiteral("END")},
        {QStringLiteral("CREATE TRIGGER InsertCHAT FOR CHAT"),
         QStringLiteral("ACTIVE"),
         QStringLiteral("AFTER INSERT"),
         QStringLiteral("AS"),
         QStringLiteral("BEGIN"),
         QStringLiteral("   POST_EVENT 'EV_InsertCHAT';"),
         QStringLiteral("END")},
        {QStringLiteral("CREATE TRIGGER DeleteCHAT FOR CHAT"),
         QStringLiteral("ACTIVE"),
         QStringLiteral("AFTER DELETE"),
         QStringLiteral("AS"),
         QStringLiteral("BEGIN"),
         QStringLiteral("   POST_EVENT 'EV_DeleteCHAT';"),
         QStringLiteral("END")},
    };
    return statements;
}

bool isValidMenuTableName(const QString& name)
{
    // Anchored as a whole: "$" alone would let a trailing newline through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z][A-Z0-9_]{0,29}")));
    // The pattern takes a capital letter and up to 29 more of A–Z, 0–9 or _, so 30 at most.
    // 'SHOP_2' passes, while 'shop', '2SHOP', '' and a 31-character name fail.
    return name == kMainTable || pattern.match(name).hasMatch();
}

bool isCreatableMenuTableName(const QString& name)
{
    // A new table must also fit kMaxNewMenuTableName and may not reuse TABLEMAIN, which
    // isValidMenuTableName accepts.
    return name != kMainTable && name.size() <= kMaxNewMenuTableName && isValidMenuTableName(name);
}

namespace {

void requireMenuTableName(const QString& name)
{
    if (!isValidMenuTableName(name))
        throw std::invalid_argument("not a valid menu table name: " + name.toStdString());
}

// Column names come from the program, never from outside; still, only a
// plain upper-case identifier is spliced into a statement.
void requireColumnNames(const QStringList& columns)
{
    // Same form as a table name but one character longer, up to 31; checked before any column list
    // is joined into an INSERT.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z][A-Z0-9_]{0,30}")));
    if (columns.isEmpty())
        throw std::invalid_argument("an insert needs at least one column");
    for (const QString& column : columns) {
        if (!pattern.match(column).hasMatch())
            throw std::invalid_argument("not a valid column name: " + column.toStdString());
    }
}

// The SQL fragments that number one table by largest key plus one. The sentinel row uses key 0 so
// that MAX(key) is at least 0 while real rows go in. On an empty table MAX returns NULL, and
// NULL+1 would leave a NOT NULL key without a value. nextKey is that MAX+1 subquery.
struct SentinelForm {
    QString table;
    QString removalCondition;
    QString sentinelColumns;
    QString sentinelValues;
    QString nextKey;
};

// Returns one of six static forms. SentinelTable::Client, and any value not named in the switch,
// reaches the final return. Its empty nextKey is why realRowInsert gives CLIENT a placeholder for
// every column.
const SentinelForm& form(SentinelTable table)
{
    static const SentinelForm chat{QStringLiteral("CHAT"), QStringLiteral("WHERE (CHAT_NP = 0)"),
                                   QStringLiteral("(CHAT_NP, CHAT_NAMECLIENT, CHAT_IP)"),
                                   QStringLiteral("VALUES (0, '^none', '^none')"),
                                   QStringLiteral("(SELECT MAX(CHAT_NP) FROM CHAT)+1")};
    static const SentinelForm zhurnal{
        QStringLiteral("ZHURNAL"), QStringLiteral("WHERE (TZ_NUMBER = 0)"),
        QStringLiteral("(TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, TZ_DATABASE_LINK)"),
        QStringLiteral("VALUES (0, 'none', 'none', 'none', 'none')"),
        QStringLiteral("(select MAX(TZ_NUMBER) from ZHURNAL)+1")};
    // Here and for LIST_MAINTABLE the removal also matches the '^none' name, because AC_IP and
    // LM_NAMETABLE are the primary keys. A leftover '^none' row under any number would make the
    // sentinel insert fail.
    static const SentinelForm activConnect{
        QStringLiteral("ACTIVCONNECT"), QStringLiteral("WHERE (AC_NUMBER = 0) or (AC_IP = '^none')"),
        QStringLiteral("(AC_NUMBER, AC_IP, AC_NAMECLIENT)"), QStringLiteral("VALUES (0, '^none', '^none')"),
        QStringLiteral("(SELECT MAX(AC_NUMBER) FROM ACTIVCONNECT)+1")};
    static const SentinelForm listMainTable{
        QStringLiteral("LIST_MAINTABLE"), QStringLiteral("WHERE (LM_NUMBER = 0) OR  (LM_NAMETABLE = '^none')"),
        QStringLiteral("(LM_NUMBER, LM_NAMETABLE)"), QStringLiteral("VALUES (0, '^none')"),
        QStringLiteral("(SELECT MAX(LM_NUMBER) FROM LIST_MAINTABLE)+1")};
    static const SentinelForm tableText{QStringLiteral("TABLETEXT"), QStringLiteral("WHERE (TT_NP = 0)"),
                                        QStringLiteral("(TT_NP,  TT_NMAIN, TT_NAMETABLE)"),
                                        QStringLiteral("VALUES (0, 0, '^none')"),
                                        QStringLiteral("(select MAX(TT_NP) from TABLETEXT)+1")};
    static const SentinelForm client{QStringLiteral("CLIENT"), QStringLiteral("WHERE (TC_NAMECLIENT = '^none')"),
                                     QStringLiteral("(TC_NAMECLIENT)"), QStringLiteral("VALUES ('^none')"),
                                     QString()};
    switch (table) {
    case SentinelTable::Chat:
        return chat;
    case SentinelTable::Zhurnal:
        return zhurnal;
    case SentinelTable::ActivConnect:
        return activConnect;
    case SentinelTable::ListMainTable:
        return listMainTable;
    case SentinelTable::TableText:
        return tableText;
    case SentinelTable::Client:
        break;
    }
    return client;
}

// A count of 3 gives '?, ?, ?'; a count of 0 gives an empty string.
QString placeholders(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

}  // namespace

QVector<QStringList> menuTableStatements(const QString& name)
{
    requireMenuTableName(name);
    QStringList create = creationStatements().first();
    // Only the first line changes, so the copy keeps TABLEMAIN's columns. The index names carry
    // the table name because index names must be unique in the database: 'SHOP' gets IND_TM_X_SHOP
    // and IND_TM_XMAIN_SHOP.
    create.first() = QStringLiteral("CREATE TABLE ") + name;
    const QString on = QStringLiteral(" ON ") + name;
    return {create,
            {QStringLiteral("CREATE INDEX IND_TM_X_") + name + on + QStringLiteral(" (TM_X)")},
            {QStringLiteral("CREATE INDEX IND_TM_XMAIN_") + name + on + QStringLiteral(" (TM_XMAIN)")}};
}

// The two tables besides TABLEMAIN that MenuWatch always watches.
QStringList menuDataTables() { return {QStringLiteral("TABLETEXT"), QStringLiteral("LIST_MAINTABLE")}; }

namespace {

// prefix + table when it fits the server's identifiers, else the prefix,
// the table's first 16 characters, "_" and 8 digits of a digest: at most
// 6 + 16 + 1 + 8 = 31 characters.
QString identifierFor(const QString& prefix, const QString& table)
{
    // 31 matches the digest form's maximum above. 'Change' + 'SHOP' is 10 characters and comes
    // back unchanged, while 'Change' + a 30-character name is 36 and takes the shortened form.
    constexpr int kMaxIdentifier = 31;
    if (prefix.size() + table.size() <= kMaxIdentifier)
        return prefix + table;
    // Hashing the whole name keeps apart, in the usual case, two long names that share their first
    // 16 characters. The hex digits are upper-cased like the rest of the identifier.
    const QByteArray digest = QCryptographicHash::hash(table.toLatin1(), QCryptographicHash::Md5).toHex().left(8);
    return prefix + table.left(16) + QLatin1Char('_') + QString::fromLatin1(digest).toUpper();
}

}  // namespace

QString menuChangeTriggerName(const QString& table)
{
    return identifierFor(QStringLiteral("Change"), table);
}

QVector<NumberedKey> numberedKeys()
{
    return {{QStringLiteral("CHAT"), QStringLiteral("CHAT_NP")},
            {QStringLiteral("ZHURNAL"), QStringLiteral("TZ_NUMBER")},
            {QStringLiteral("ACTIVCONNECT"), QStringLiteral("AC_NUMBER")},
            {QStringLiteral("LIST_MAINTABLE"), QStringLiteral("LM_NUMBER")},
            {QStringLiteral("TABLETEXT"), QStringLiteral("TT_NP")},
            {kMainTable, QStringLiteral("TM_X")}};
}

// 'DESC_' is five characters, so a shortened index name is at most 30.
QString keyIndexName(const QString& table)
{
    return identifierFor(QStringLiteral("DESC_"), table);
}

QStringList keyIndexStatement(const NumberedKey& key)
{
    // The fixed tables in numberedKeys (CHAT, ZHURNAL and the rest) also fit the menu-table
    // pattern, so this one check covers them and listed menu tables alike.
    requireMenuTableName(key.table);
    requireColumnNames({key.column});
    return {QStringLiteral("CREATE DESCENDING INDEX ") + keyIndexName(key.table) + QStringLiteral(" ON ") + key.table +
            QStringLiteral(" (") + key.column + QStringLiteral(")")};
}

QStringList menuChangeTrigger(const QString& table)
{
    requireMenuTableName(table);
    // CREATE OR ALTER replaces a trigger of the same name. Running this on a table whose trigger
    // exists but is inactive therefore makes it active again instead of failing on a duplicate
    // name.
    return {QStringLiteral("CREATE OR ALTER TRIGGER ") + menuChangeTriggerName(table) + QStringLiteral(" FOR ") + table,
            QStringLiteral("ACTIVE"),
            QStringLiteral("AFTER INSERT OR UPDATE OR DELETE"),
            QStringLiteral("AS"),
            QStringLiteral("BEGIN"),
            QStringLiteral("   POST_EVENT '") + kMenuChangeEvent + QStringLiteral("';"),
            QStringLiteral("END")};
}

QVector<Statement> dropMenuTableStatements(const QString& name)
{
    requireMenuTableName(name);
    // The table's name goes into the two DELETEs as a bound parameter and is spliced only into
    // DROP TABLE, after the pattern check above. The listing and text rows are removed before the
    // table itself.
    return {{{QStringLiteral("DELETE FROM LIST_MAINTABLE"), QStringLiteral("WHERE (LM_NAMETABLE = ?)")}, {name}},
            {{QStringLiteral("DELETE FROM TABLETEXT"), QStringLiteral("WHERE (TT_NAMETABLE = ?)")}, {name}},
            {{QStringLiteral("DROP TABLE ") + name}, {}}};
}

QStringList sentinelRemoval(SentinelTable table)
{
    const SentinelForm& f = form(table);
    return {QStringLiteral("DELETE FROM ") + f.table, f.removalCondition};
}

QStringList sentinelInsert(SentinelTable table)
{
    const SentinelForm& f = form(table);
    return {QStringLiteral("INSERT INTO ") + f.table, f.sentinelColumns, f.sentinelValues};
}

QString nextKeyExpression(SentinelTable table) { return form(table).nextKey; }

QStringList realRowInsert(SentinelTable table, const QStringList& columns)
{
    requireColumnNames(columns);
    const SentinelForm& f = form(table);
    QString values;
    // A numbered table's first column takes nextKey and the rest get placeholders: columns
    // (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP) give 'VALUES ((SELECT MAX(CHAT_NP) FROM CHAT)+1, ?, ?)'.
    // The key column must come first, and nothing here checks which column it is. CLIENT has no
    // nextKey, so all its columns are placeholders.
    if (table == SentinelTable::Client) {
        values = placeholders(columns.size());
    } else {
        values = f.nextKey;
        if (columns.size() > 1)
            values += QStringLiteral(", ") + placeholders(columns.size() - 1);
    }
    return {QStringLiteral("INSERT INTO ") + f.table,
            QStringLiteral("(") + columns.join(QStringLiteral(", ")) + QStringLiteral(")"),
            QStringLiteral("VALUES (") + values + QStringLiteral(")")};
}

void listMenuTable(Runner& runner, const QString& name)
{
    // The same remove, sentinel, insert, remove sequence as sentinelGuardedInsert, but with no
    // write unit of its own, so it runs in whatever unit the caller holds. The first removal
    // clears any sentinel already present so the sentinel insert does not clash on LM_NAMETABLE.
    runner.run(sentinelRemoval(SentinelTable::ListMainTable));
    runner.run(sentinelInsert(SentinelTable::ListMainTable));
    runner.run({QStringLiteral("INSERT INTO LIST_MAINTABLE"), QStringLiteral("(LM_NUMBER, LM_NAMETABLE)"),
                QStringLiteral("VALUES (") + nextKeyExpression(SentinelTable::ListMainTable) + QStringLiteral(", ?)")},
               {name});
    runner.run(sentinelRemoval(SentinelTable::ListMainTable));
}

void createMenuTable(Runner& runner, const QString& name)
{
    for (const QStringList& statement : menuTableStatements(name))
        runner.run(statement);
    // The trigger and the descending index come after CREATE TABLE because both name the table.
    // The index keeps MAX(TM_X) cheap from the first row.
    runner.run(menuChangeTrigger(name));
    runner.run(keyIndexStatement({name, QStringLiteral("TM_X")}));
}

void sentinelGuardedInsert(Runner& runner, SentinelTable table, const QStringList& columns,
                           const QVector<QVariantList>& rows)
{
    const QStringList insert = realRowInsert(table, columns);
    // Rows carry no value for the key of a numbered table: with columns (CHAT_NP, CHAT_NAMECLIENT,
    // CHAT_IP) each row has 2 values, while CLIENT's 3 columns need 3. Every row is checked before
    // the write unit starts, so a mismatch writes nothing.
    const qsizetype valuesPerRow = table == SentinelTable::Client ? columns.size() : columns.size() - 1;
    for (const QVariantList& row : rows) {
        if (row.size() != valuesPerRow)
            throw std::invalid_argument("a row does not match its column list");
    }
    // Another writer may number its row at the same moment: the unit runs
    // again from the top when it loses. A failed unit leaves nothing (the
    // sentinel row and any row already inserted go back) for the next
    // operation to commit.
    runWriteUnit(runner, [&] {
        // Clears any sentinel already there, so the sentinel insert below does not break the
        // primary key.
        runner.run(sentinelRemoval(table));
        // While this key-0 row exists, MAX(key) is at least 0, so on an empty table the first real
        // row gets 1.
        runner.run(sentinelInsert(table));
        for (const QVariantList& row : rows)
            runner.run(insert, row);
        // Removed before the unit ends, so a successful unit leaves no sentinel row behind.
        runner.run(sentinelRemoval(table));
    });
}

void sentinelGuardedInsert(Runner& runner, SentinelTable table, const QStringList& columns,
                           const QVariantList& row)
{
    // A single row goes through the batch form as a one-element vector, with the same length
    // check.
    sentinelGuardedInsert(runner, table, columns, QVector<QVariantList>{row});
}

}  // namespace pelmora::schema
