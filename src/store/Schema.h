#pragma once
// The schema and the row conventions shared by every writer.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace pelmora {

class Runner;

namespace schema {

// The 22 creation statements, each as its lines, in order.
const QVector<QStringList>& creationStatements();

// A menu table name: ^[A-Z][A-Z0-9_]{0,29}$ , or the reserved TABLEMAIN.
// Only names that pass may be spliced into SQL text.
bool isValidMenuTableName(const QString& name);
inline const QString kMainTable = QStringLiteral("TABLEMAIN");
// The longest name a new menu table may have: every identifier made from
// it ("IND_TM_XMAIN_" + name the longest) must fit the server's 31 bytes.
constexpr int kMaxNewMenuTableName = 31 - 13;
// A valid menu table name, not TABLEMAIN, of at most kMaxNewMenuTableName
// characters: a table of that name can be created with its indexes.
bool isCreatableMenuTableName(const QString& name);

// CREATE TABLE N (the columns of TABLEMAIN), then its two indexes.
QVector<QStringList> menuTableStatements(const QString& name);
// DELETE FROM LIST_MAINTABLE ..., DELETE FROM TABLETEXT ..., DROP TABLE N.
// `name` is passed as a parameter where it is a value.
struct Statement {
    QStringList lines;
    QVariantList params;
};
QVector<Statement> dropMenuTableStatements(const QString& name);

// Every committed change of menu data (a menu table, TABLETEXT,
// LIST_MAINTABLE) posts this event, through one trigger on each table;
// whoever keeps menu data in memory drops it when the event arrives.
inline const QString kMenuChangeEvent = QStringLiteral("EV_ChangeMENU");
// The tables other than the menu tables whose changes post it.
QStringList menuDataTables();
// The change trigger's name on `table`: "Change" + table when that fits
// the server's 31-byte identifiers, else "Change", the table name's first
// 16 characters, "_" and 8 hexadecimal digits of a digest of the name.
QString menuChangeTriggerName(const QString& table);
// CREATE OR ALTER TRIGGER <name> FOR <table> ACTIVE AFTER INSERT OR UPDATE
// OR DELETE: it posts kMenuChangeEvent. Throws std::invalid_argument for a
// name that fails the menu-table-name check.
QStringList menuChangeTrigger(const QString& table);

// A key numbered by largest-key-plus-one, or a menu table's TM_X (whose
// largest value the line moves read). The server reads MAX(key) from the
// first entry of a descending index on the key; without one it reads the
// whole table, and every insert gets slower as the table grows.
struct NumberedKey {
    QString table;
    QString column;
};
// The fixed tables' numbered keys (TABLEMAIN's TM_X included).
QVector<NumberedKey> numberedKeys();
// The descending index's name: "DESC_" + table when that fits the server's
// 31-byte identifiers, else "DESC_", the table name's first 16 characters,
// "_" and 8 hexadecimal digits of a digest of the name.
QString keyIndexName(const QString& table);
// CREATE DESCENDING INDEX <name> ON <table> (<column>). Throws
// std::invalid_argument for a table name that fails the menu-table-name
// check or a column that is not a plain identifier.
QStringList keyIndexStatement(const NumberedKey& key);

// In `runner`'s open transaction: the LIST_MAINTABLE row of a new menu
// table, with the sentinel steps (its number the largest plus one).
void listMenuTable(Runner& runner, const QString& name);
// In `runner`'s open transaction: the menu table, its two indexes, its
// change trigger and the descending index on TM_X.
void createMenuTable(Runner& runner, const QString& name);

// The tables numbered by largest-key-plus-one with a sentinel row.
enum class SentinelTable { Chat, Zhurnal, ActivConnect, ListMainTable, TableText, Client };

// The statement that removes the table's sentinel row.
QStringList sentinelRemoval(SentinelTable table);
// The sentinel insert.
QStringList sentinelInsert(SentinelTable table);
// The largest-key-plus-one expression (empty for CLIENT).
QString nextKeyExpression(SentinelTable table);
// The insert of one real row: "INSERT INTO T", "(columns)", "VALUES (next
// key, ?, ...)" (for CLIENT every value is a parameter). Bind the values of
// the columns after the key (for CLIENT: all of them).
QStringList realRowInsert(SentinelTable table, const QStringList& columns);

// Inserts real rows on `runner` with the sentinel steps: commit what is
// open, remove a sentinel, insert the sentinel, insert each row (its key
// first: the next-key expression, or for CLIENT the first value of the
// row), remove the sentinel, commit. `columns` lists the real row's
// columns including the key column first; each row holds the values of the
// columns after the key (for CLIENT: all values, the name first).
// The steps are one write unit (store/WriteUnit.h): when a concurrent
// writer takes the same key first, they run again in a new transaction.
// On failure the transaction is rolled back and fb::Error rethrown.
void sentinelGuardedInsert(Runner& runner, SentinelTable table, const QStringList& columns,
                           const QVector<QVariantList>& rows);
void sentinelGuardedInsert(Runner& runner, SentinelTable table, const QStringList& columns,
                           const QVariantList& row);

}  // namespace schema
}  // namespace pelmora
