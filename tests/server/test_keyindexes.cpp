// The descending indexes on the numbered keys: a new database has them, a
// database made without them gets them at the server's start (a long menu table name included,
// none twice), the server's own plans for the numbered inserts and the
// largest TM_X read them, and with twenty thousand rows in CHAT and
// ZHURNAL a phone's message with its push and a comment read a handful of
// rows where an insert without the index reads the whole table.
#include "MessagingPhone.h"
#include "ServerFixture.h"

#include "store/KeyIndexes.h"
#include "store/Schema.h"
#include "store/WriteUnit.h"

#include <firebird/Interface.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

constexpr int kRows = 20000;

// The plan the server makes for `sql` on `attachment`, as the engine
// prints it ("PLAN (CHAT ORDER DESC_CHAT)").
QString planOf(fb::Attachment& attachment, const QString& sql)
{
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::IStatus* status = master->getStatus();
    Firebird::CheckStatusWrapper check(status);
    const auto failed = [&] { return (check.getState() & Firebird::IStatus::STATE_ERRORS) != 0; };
    QString plan;
    Firebird::ITransaction* transaction = attachment.raw()->startTransaction(&check, 0, nullptr);
    if (!failed()) {
        Firebird::IStatement* statement =
            attachment.raw()->prepare(&check, transaction, 0, sql.toUtf8().constData(), 3, 0);
        if (!failed()) {
            const char* text = statement->getPlan(&check, false);
            if (!failed() && text)
                plan = QString::fromUtf8(text).simplified();
            statement->free(&check);
        }
        transaction->rollback(&check);
    }
    status->dispose();
    return plan;
}

// The records this attachment has read so far, by the engine's count.
qint64 recordsRead(TempDatabase& db)
{
    return db.scalar(QStringLiteral("SELECT R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS FROM MON$ATTACHMENTS A "
                                    "JOIN MON$RECORD_STATS R ON (R.MON$STAT_ID = A.MON$STAT_ID) "
                                    "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION"))
        .toLongLong();
}

// `count` rows in `table` from 1 up, in one statement.
void fill(TempDatabase& db, const QString& insert, int count)
{
    db.run(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN ").arg(count) +
           insert + QStringLiteral("; I = I + 1; END END"));
}

QStringList descendingIndexes(TempDatabase& db)
{
    const fb::ResultTable rows = db.run(QStringLiteral(
        "SELECT TRIM(I.RDB$RELATION_NAME) || '.' || TRIM(S.RDB$FIELD_NAME) || ' ' || TRIM(I.RDB$INDEX_NAME) "
        "FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON (S.RDB$INDEX_NAME = I.RDB$INDEX_NAME) "
        "WHERE (I.RDB$INDEX_TYPE = 1) AND (COALESCE(I.RDB$SYSTEM_FLAG, 0) = 0) ORDER BY 1"));
    QStringList found;
    for (const auto& row : rows.rows)
        found << row.first().toString();
    return found;
}

}  // namespace

class TestKeyIndexes : public QObject {
    Q_OBJECT

private slots:
    void addedAtStartWhereMissing();
    void numberedInsertsReadTheIndex();
    void writesDoNotReadTheWholeTable();
};

void TestKeyIndexes::addedAtStartWhereMissing()
{
    ServerFixture f;
    // A menu table made as an older version made it, one with the longest
    // name a table may have (too long for its two ascending indexes, which
    // other programs may have made without), and a key that already has a
    // descending index of another name.
    const QString longName = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ_123");
    for (const QString& table : {QStringLiteral("SHOP"), longName}) {
        const QVector<QStringList> statements = schema::menuTableStatements(table);
        for (const QStringList& statement : table == longName ? statements.mid(0, 1) : statements)
            f.runner->runOnce(statement);
        f.run(QStringLiteral("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES ((SELECT COALESCE(MAX("
                             "LM_NUMBER), 0) + 1 FROM LIST_MAINTABLE), ?)"),
              {table});
    }
    // A new database has them all; one made before them had none.
    QStringList created;
    for (const schema::NumberedKey& key : schema::numberedKeys())
        created << key.table + QLatin1Char('.') + key.column + QLatin1Char(' ') + schema::keyIndexName(key.table);
    created.sort();
    QCOMPARE(descendingIndexes(f), created);
    for (const schema::NumberedKey& key : schema::numberedKeys())
        f.run(QStringLiteral("DROP INDEX ") + schema::keyIndexName(key.table));
    f.run(QStringLiteral("CREATE DESCENDING INDEX MY_OWN_ZHURNAL ON ZHURNAL (TZ_NUMBER)"));
    QCOMPARE(descendingIndexes(f), QStringList{QStringLiteral("ZHURNAL.TZ_NUMBER MY_OWN_ZHURNAL")});

    QVERIFY(f.start());
    const QString longIndex = schema::keyIndexName(longName);
    QVERIFY2(longIndex.size() <= 31 && longIndex.startsWith(QLatin1String("DESC_ABCDEFGHIJKLMNOP_")),
             qPrintable(longIndex));
    QStringList expected{QStringLiteral("ACTIVCONNECT.AC_NUMBER DESC_ACTIVCONNECT"),
                         QStringLiteral("CHAT.CHAT_NP DESC_CHAT"),
                         QStringLiteral("LIST_MAINTABLE.LM_NUMBER DESC_LIST_MAINTABLE"),
                         QStringLiteral("SHOP.TM_X DESC_SHOP"),
                         QStringLiteral("TABLEMAIN.TM_X DESC_TABLEMAIN"),
                         QStringLiteral("TABLETEXT.TT_NP DESC_TABLETEXT"),
                         QStringLiteral("ZHURNAL.TZ_NUMBER MY_OWN_ZHURNAL"),
                         longName + QStringLiteral(".TM_X ") + longIndex};
    expected.sort();
    QCOMPARE(descendingIndexes(f), expected);
    QVERIFY(f.reported(QStringLiteral(" The descending key index was added to the table [CHAT]")));
    QVERIFY(f.reported(QStringLiteral(" The descending key index was added to the table [") + longName + "]"));
    QVERIFY(!f.reported(QStringLiteral("to the table [ZHURNAL]")));
    QVERIFY(!f.reported(QStringLiteral("has no descending key index")));

    // The next start finds them all.
    f.phone.control.stop(ServerControl::Confirm::Skip);
    const int lines = f.state.report.lines().size();
    QVERIFY(f.start());
    QCOMPARE(descendingIndexes(f), expected);
    for (const QString& line : f.state.report.lines().mid(lines))
        QVERIFY2(!line.contains(QLatin1String("descending key index")), qPrintable(line));
    // A table made now gets its two indexes, as always, and its
    // descending one.
    Runner& runner = f.data.RIZNE;
    runWriteUnit(runner, [&] { schema::createMenuTable(runner, QStringLiteral("NEWER")); });
    QCOMPARE(f.count(QStringLiteral("RDB$INDICES WHERE RDB$RELATION_NAME = 'NEWER'")), 3);
    QVERIFY(keyindexes::hasIndex(runner, {QStringLiteral("NEWER"), QStringLiteral("TM_X")}));
}

void TestKeyIndexes::numberedInsertsReadTheIndex()
{
    ServerFixture f;
    QVERIFY(f.start());
    const struct {
        schema::SentinelTable table;
        QStringList columns;
        QString index;
    } inserts[] = {
        {schema::SentinelTable::Chat, {QStringLiteral("CHAT_NP"), QStringLiteral("CHAT_NAMECLIENT")}, "DESC_CHAT"},
        {schema::SentinelTable::Zhurnal, {QStringLiteral("TZ_NUMBER"), QStringLiteral("TZ_IP")}, "DESC_ZHURNAL"},
        {schema::SentinelTable::ActivConnect, {QStringLiteral("AC_NUMBER"), QStringLiteral("AC_IP")},
         "DESC_ACTIVCONNECT"},
        {schema::SentinelTable::ListMainTable, {QStringLiteral("LM_NUMBER"), QStringLiteral("LM_NAMETABLE")},
         "DESC_LIST_MAINTABLE"},
        {schema::SentinelTable::TableText, {QStringLiteral("TT_NP"), QStringLiteral("TT_TEXT")}, "DESC_TABLETEXT"},
    };
    for (const auto& insert : inserts) {
        const QString sql = fb::joinLines(schema::realRowInsert(insert.table, insert.columns));
        const QString plan = planOf(f.data.MAINBASE, sql);
        QVERIFY2(plan.contains(QStringLiteral(" ORDER ") + insert.index), qPrintable(sql + " -> " + plan));
    }
    // The largest TM_X that the line moves read, and the highest real
    // message number that the push reads when messages are deleted.
    QVERIFY(planOf(f.data.MAINBASE, QStringLiteral("SELECT MAX(TM_X) FROM TABLEMAIN"))
                .contains(QLatin1String("ORDER DESC_TABLEMAIN")));
    QVERIFY(planOf(f.data.MAINBASE, QStringLiteral("SELECT MAX(CHAT_NP) FROM CHAT WHERE (CHAT_NP<>0)"))
                .contains(QLatin1String("ORDER DESC_CHAT")));
}

void TestKeyIndexes::writesDoNotReadTheWholeTable()
{
    ServerFixture f;
    // Made as before the indexes: the start adds them.
    for (const schema::NumberedKey& key : schema::numberedKeys())
        f.run(QStringLiteral("DROP INDEX ") + schema::keyIndexName(key.table));
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    fill(f, QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT, "
                           "CHAT_DATACLOSE) VALUES (:I, 'alice', 'ALL', 'alice', 'old', 'read')"),
         kRows);
    fill(f, QStringLiteral("INSERT INTO ZHURNAL (TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, TZ_DATABASE_LINK) "
                           "VALUES (:I, 'then', '127.0.0.9', 'alice', '<N>1</N>')"),
         kRows);

    // Without the index one numbered insert reads every row (the measure
    // sees the fault) ...
    qint64 before = recordsRead(f);
    schema::sentinelGuardedInsert(*f.runner, schema::SentinelTable::Zhurnal,
                                  {QStringLiteral("TZ_NUMBER"), QStringLiteral("TZ_DATATIME"), QStringLiteral("TZ_IP"),
                                   QStringLiteral("TZ_NAMECLIENT"), QStringLiteral("TZ_DATABASE_LINK")},
                                  {QStringLiteral("now"), QStringLiteral("127.0.0.9"), QStringLiteral("alice"),
                                   QStringLiteral("<N>1</N>")});
    QVERIFY2(recordsRead(f) - before >= kRows, qPrintable(QString::number(recordsRead(f) - before)));

    // ... with it (added at the start), a phone's message, its push to the
    // phone and a comment read a few rows.
    QVERIFY(f.start());
    MessagingPhone alice(f.clientPhone(QStringLiteral("127.0.0.2"), QStringLiteral("al"), QStringLiteral("pw")));
    QVERIFY(alice);
    before = recordsRead(f);
    alice.send(QStringLiteral("<CreateMsgForCLIENT>hello</CreateMsgForCLIENT><ClientIP>ALL</ClientIP>"));
    QTRY_COMPARE(alice.pushed().size(), 1);
    QVERIFY(alice.pushedTexts().first().contains(QLatin1String("<Text>hello</Text>")));
    alice.send(QStringLiteral("<CreateCommentMsg>noted</CreateCommentMsg><Poz>1</Poz>"));
    QCOMPARE(alice.ask(QStringLiteral("<GetDataMSG>1</GetDataMSG>")).isEmpty(), false);
    QCOMPARE(f.scalar(QStringLiteral("SELECT TZ_KOMENT FROM ZHURNAL WHERE TZ_NUMBER = ?"), {kRows + 2}).toString(),
             QStringLiteral("noted"));
    const qint64 read = recordsRead(f) - before;
    QVERIFY2(read < 200, qPrintable(QString::number(read)));
    QCOMPARE(f.phone.server.lastPushedNP(), kRows + 1);
}

QTEST_MAIN(TestKeyIndexes)
#include "test_keyindexes.moc"
