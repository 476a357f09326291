// The Firebird wrapper against a real embedded database.
#include "TempHome.h"

#include "store/Firebird.h"

#include <QFile>
#include <QTest>
#include <functional>

using namespace pelmora;

Q_DECLARE_METATYPE(pelmora::fb::TransactionKind)

class TestFirebird : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void roundTrip_data();
    void roundTrip();
    void textIsStoredAsWindows1251();
    void serverTypesComeBackAsQtValues();
    void quotesStayInsideTheValue();
    void errorsCarryTheServerText();
    void wrongParameterCountIsRefused();
    void transactionDestroyedWhileActiveRollsBack();
    void detachCommitsOpenTransactions();
    void attachingSomethingElseFails();
    void connectionStringForms_data();
    void connectionStringForms();
    void writtenTable_data();
    void writtenTable();
    void committedWritesCountsCommitsOfCountedTables();

    void readOnlyCommittedSeesEachCommit();
    void readOnlyCommittedRefusesWrites();
    void oldestActiveTransaction_data();
    void oldestActiveTransaction();
    void pageWritesOfReadingTransactions_data();
    void pageWritesOfReadingTransactions();

private:
    int count(fb::Transaction& transaction);
    void insertCommitted(int value);
    qlonglong monitored(const QString& sql);

    std::unique_ptr<test::TempHome> home_;
    QString database_;
    fb::Attachment attachment_;
};

void TestFirebird::initTestCase()
{
    QVERIFY(fb::clientAvailable());
    // The temporary home lasts until cleanupTestCase, so the one database file and table T are
    // shared by every test function below.
    home_ = std::make_unique<test::TempHome>();
    database_ = home_->file(QStringLiteral("T.GDB"));
    // create leaves attachment_ attached: the DDL transaction right after runs on it with no
    // attach. execute also accepts a statement handed over as a list of pieces.
    attachment_.create(database_, QStringLiteral("SYSDBA"), QStringLiteral("quillmoss"));
    fb::Transaction ddl(attachment_);
    ddl.execute(QStringList{QStringLiteral("CREATE TABLE T"),
                            QStringLiteral("(I INTEGER, V VARCHAR(50), N NUMERIC(9, 2), C CHAR(4))")});
    ddl.commit();
}

void TestFirebird::init()
{
    // Some tests detach attachment_ (the detach and committed-writes tests), so the next test
    // reattaches here before it empties T.
    if (!attachment_.isAttached())
        attachment_.attach(database_, QStringLiteral("SYSDBA"), QStringLiteral("quillmoss"));
    fb::Transaction t(attachment_);
    // Every test starts with T empty. The delete is committed at once, so the snapshots that the
    // tests open later see no leftover rows.
    t.execute(QStringLiteral("DELETE FROM T"));
    t.commit();
}

void TestFirebird::cleanupTestCase()
{
    // The attachment is closed first, then the home that holds the database file is dropped.
    attachment_.detach();
    home_.reset();
}

int TestFirebird::count(fb::Transaction& transaction)
{
    // The count runs in the caller's transaction, so it is what that transaction can see. A
    // snapshot keeps its first count, and a read-committed one sees the latest commits.
    return transaction.execute(QStringLiteral("SELECT COUNT(*) FROM T")).rows.at(0).at(0).toInt();
}

void TestFirebird::insertCommitted(int value)
{
    // The insert is committed in a transaction of its own, so it becomes visible to read-committed
    // readers but not to snapshots that were already open.
    fb::Transaction t(attachment_);
    t.execute(QStringLiteral("INSERT INTO T (I) VALUES (?)"), {value});
    t.commit();
}

// One value from the monitoring tables, as a fresh transaction sees them.
qlonglong TestFirebird::monitored(const QString& sql)
{
    fb::Transaction t(attachment_, fb::TransactionKind::ReadOnlyCommitted);
    // The transaction is started, read and committed within this call, so nothing it opens is
    // still active when the caller measures again.
    const qlonglong value = t.execute(sql).rows.at(0).at(0).toLongLong();
    t.commit();
    return value;
}

void TestFirebird::roundTrip_data()
{
    QTest::addColumn<QVariant>("integer");
    QTest::addColumn<QVariant>("text");
    QTest::addColumn<QVariant>("price");
    QTest::addColumn<QString>("priceText");

    // 12.5 goes into NUMERIC(9, 2) and is expected to display with the column's two decimals,
    // 12.50. The text holds non-Latin letters so that it passes through the character-set
    // conversion.
    QTest::newRow("values") << QVariant(42) << QVariant(QStringLiteral("Ціна: 5 грн, ёЁ №")) << QVariant(12.5)
                            << QStringLiteral("12.50");
    // A qlonglong for the integer column and a string for the numeric one check that parameters
    // are converted to the column's type. "3.14" keeps its two decimals in the display text.
    QTest::newRow("negative and text numbers") << QVariant(-7LL) << QVariant(QString()) << QVariant(QStringLiteral("3.14"))
                                               << QStringLiteral("3.14");
    // Invalid QVariants are bound as SQL NULL and must read back null. The display text of a null
    // cell is expected to be an empty string.
    QTest::newRow("nulls") << QVariant() << QVariant() << QVariant() << QString();
}

void TestFirebird::roundTrip()
{
    QFETCH(QVariant, integer);
    QFETCH(QVariant, text);
    QFETCH(QVariant, price);
    QFETCH(QString, priceText);

    fb::Transaction t(attachment_);
    t.execute(QStringLiteral("INSERT INTO T (I, V, N, C) VALUES (?, ?, ?, 'ab')"), {integer, text, price});
    const fb::ResultTable table = t.execute(QStringList{QStringLiteral("SELECT I, V, N, C"), QStringLiteral("FROM T")});

    // The columns come back named as the select list gives them, in upper case and in select
    // order.
    QCOMPARE(table.columns, (QStringList{"I", "V", "N", "C"}));
    QCOMPARE(table.size(), 1);
    const QVector<QVariant>& row = table.rows.first();
    QCOMPARE(row[0].isNull(), integer.isNull());
    if (!integer.isNull()) {
        // An integer column is expected as LongLong whatever type the parameter had, so both int
        // 42 and -7LL come back the same way.
        QCOMPARE(row[0].typeId(), QMetaType::LongLong);
        QCOMPARE(row[0].toLongLong(), integer.toLongLong());
    }
    QCOMPARE(row[1].isNull(), text.isNull());
    QCOMPARE(row[1].toString(), text.toString());
    QCOMPARE(row[2].isNull(), price.isNull());
    if (!price.isNull()) {
        // NUMERIC comes back as a Double, while displayText keeps the column's scale.
        QCOMPARE(row[2].typeId(), QMetaType::Double);
        QCOMPARE(row[2].toDouble(), price.toDouble());
    }
    QCOMPARE(table.displayText(0, 2), priceText);
    // The server pads 'ab' in CHAR(4) with blanks. The test requires the value without them.
    QCOMPARE(row[3].toString(), QStringLiteral("ab"));  // CHAR(4) without its padding
}

void TestFirebird::textIsStoredAsWindows1251()
{
    fb::Transaction t(attachment_);
    const QString text = QStringLiteral("Привіт");
    t.execute(QStringLiteral("INSERT INTO T (V) VALUES (?)"), {text});
    const fb::ResultTable table = t.execute(QStringLiteral("SELECT OCTET_LENGTH(V), V FROM T WHERE V = ?"), {text});
    QCOMPARE(table.size(), 1);
    // OCTET_LENGTH counts bytes, so six bytes for six letters shows one byte per character. The
    // WHERE clause with the same parameter checks that the encoding used for comparison matches
    // the stored one.
    QCOMPARE(table.rows[0][0].toInt(), text.size());  // one byte per character
    QCOMPARE(table.rows[0][1].toString(), text);
}

void TestFirebird::serverTypesComeBackAsQtValues()
{
    fb::Transaction t(attachment_);
    const QString text = QString(30000, QChar(0x0416));  // more than one read of the blob
    const fb::ResultTable table = t.execute(
        QStringList{"SELECT CAST('2024-02-29' AS DATE) D, CAST('23:59:58.5' AS TIME) TI,",
                    " CAST('2024-02-29 10:11:12' AS TIMESTAMP) TS, TRUE B, CAST(1.25 AS DOUBLE PRECISION) F,",
                    " CAST(? AS BLOB SUB_TYPE TEXT) BT, CAST(-7 AS SMALLINT) S, CAST(123456789012 AS BIGINT) BI,",
                    " CAST(-1.005 AS NUMERIC(15, 3)) N3",
                    "FROM RDB$DATABASE"},
        {text});
    QCOMPARE(table.columns, (QStringList{"D", "TI", "TS", "B", "F", "BT", "S", "BI", "N3"}));
    const QVector<QVariant>& row = table.rows.at(0);
    QCOMPARE(row[0], QVariant(QDate(2024, 2, 29)));
    // The TIME fraction .5 seconds becomes 500 milliseconds.
    QCOMPARE(row[1], QVariant(QTime(23, 59, 58, 500)));
    QCOMPARE(row[2], QVariant(QDateTime(QDate(2024, 2, 29), QTime(10, 11, 12))));
    QCOMPARE(row[3], QVariant(true));
    QCOMPARE(row[4], QVariant(1.25));
    // The blob is expected back as one string equal to the parameter, so its pieces must be joined
    // in order.
    QCOMPARE(row[5].toString(), text);
    // SMALLINT comes back as qlonglong, like the other integer types.
    QCOMPARE(row[6], QVariant(qlonglong(-7)));
    QCOMPARE(row[7], QVariant(qlonglong(123456789012)));
    // NUMERIC(15, 3) is checked through displayText rather than as a Double, since -1.005 has no
    // exact binary form. The text keeps all three decimals.
    QCOMPARE(table.displayText(0, 8), QStringLiteral("-1.005"));
}

void TestFirebird::quotesStayInsideTheValue()
{
    // The value is bound as a parameter and never placed in the SQL. After the commit, T still
    // exists and holds exactly one row.
    const QString hostile = QStringLiteral("O'Brien'; DROP TABLE T; --");
    fb::Transaction t(attachment_);
    t.execute(QStringLiteral("INSERT INTO T (V) VALUES (?)"), {hostile});
    t.commit();
    // The same Transaction object is used after commit(). This works because it starts a new
    // transaction for the next statement.
    const fb::ResultTable table = t.execute(QStringLiteral("SELECT V FROM T WHERE V = ?"), {hostile});
    QCOMPARE(table.size(), 1);
    // The column is looked up as "v" while the server calls it V, so value() matches names without
    // regard to case.
    QCOMPARE(table.value(0, QStringLiteral("v")).toString(), hostile);
    QCOMPARE(count(t), 1);
}

void TestFirebird::errorsCarryTheServerText()
{
    fb::Transaction t(attachment_);
    try {
        t.execute(QStringLiteral("SELEKT * FROM T"));
        QFAIL("a syntax error was accepted");
    } catch (const fb::Error& e) {
        QVERIFY2(e.text().contains(QStringLiteral("Token unknown")), qPrintable(e.text()));
        // A syntax error is expected to carry the server's message, SQLSTATE 42000 and a non-zero
        // code.
        QCOMPARE(e.sqlState(), QStringLiteral("42000"));
        QVERIFY(e.code() != 0);
    }
    try {
        t.execute(QStringLiteral("SELECT * FROM NO_SUCH_TABLE"));
        QFAIL("an unknown table was accepted");
    } catch (const fb::Error& e) {
        QVERIFY2(e.text().contains(QStringLiteral("NO_SUCH_TABLE")), qPrintable(e.text()));
    }
}

void TestFirebird::wrongParameterCountIsRefused()
{
    fb::Transaction t(attachment_);
    // One argument for two placeholders throws fb::Error. The count in the same transaction shows
    // that nothing was inserted.
    QVERIFY_THROWS_EXCEPTION(fb::Error, t.execute(QStringLiteral("INSERT INTO T (I, V) VALUES (?, ?)"), {1}));
    QCOMPARE(count(t), 0);
}

void TestFirebird::transactionDestroyedWhileActiveRollsBack()
{
    {
        // The transaction leaves scope still active. A new reader then sees no row, so its
        // destructor rolled the insert back.
        fb::Transaction t(attachment_);
        t.execute(QStringLiteral("INSERT INTO T (I) VALUES (1)"));
        QVERIFY(t.isActive());
    }
    fb::Transaction reader(attachment_);
    QCOMPARE(count(reader), 0);
}

void TestFirebird::detachCommitsOpenTransactions()
{
    fb::Transaction t(attachment_);
    t.execute(QStringLiteral("INSERT INTO T (I) VALUES (1)"));
    // detach commits the open insert and ends t. After reattaching, t starts afresh and sees the
    // committed row.
    attachment_.detach();
    QVERIFY(!t.isActive());
    QVERIFY(!attachment_.isAttached());

    attachment_.attach(database_, QStringLiteral("SYSDBA"), QStringLiteral("quillmoss"));
    QCOMPARE(count(t), 1);  // the same object starts afresh on the new attachment
}

void TestFirebird::attachingSomethingElseFails()
{
    const QString junk = home_->file(QStringLiteral("JUNK.GDB"));
    QFile file(junk);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 8192 bytes of 'x' make a file that is not a database. attach must throw with a non-empty
    // message and leave the attachment unattached.
    file.write(QByteArray(8192, 'x'));
    file.close();

    fb::Attachment other;
    try {
        other.attach(junk, QStringLiteral("SYSDBA"), QStringLiteral("quillmoss"));
        QFAIL("a file that is not a database was opened");
    } catch (const fb::Error& e) {
        QVERIFY(!e.text().isEmpty());
    }
    QVERIFY(!other.isAttached());
}

// A read-committed transaction kept open sees every commit at its next
// statement, where a snapshot keeps what it saw first.
void TestFirebird::connectionStringForms_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("remote");
    QTest::newRow("absolute path") << "/srv/data/DEMO.GDB" << false;
    QTest::newRow("absolute path with a colon") << "/srv/a:b/DEMO.GDB" << false;
    QTest::newRow("relative path") << "data/DEMO.GDB" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("host:path") << "dbhost:/srv/DEMO.GDB" << true;
    QTest::newRow("host:alias") << "dbhost:demo" << true;
    QTest::newRow("host/port:path") << "localhost/30551:/srv/DEMO.GDB" << true;
    QTest::newRow("host/service:path") << "localhost/gds_db:/srv/DEMO.GDB" << true;
    QTest::newRow("IPv4/port:path") << "127.0.0.1/3050:/srv/DEMO.GDB" << true;
    QTest::newRow("[IPv6]:path") << "[::1]:/srv/DEMO.GDB" << true;
    QTest::newRow("[IPv6]/port:path") << "[::1]/3050:/srv/DEMO.GDB" << true;
    QTest::newRow("unclosed bracket") << "[::1/srv/DEMO.GDB" << false;
    QTest::newRow("inet://") << "inet://dbhost/srv/DEMO.GDB" << true;
    QTest::newRow("inet:// with port") << "inet://dbhost:3050//srv/DEMO.GDB" << true;
    QTest::newRow("inet4://") << "inet4://127.0.0.1:3050//srv/DEMO.GDB" << true;
    QTest::newRow("inet6://") << "inet6://[::1]:3050//srv/DEMO.GDB" << true;
    QTest::newRow("xnet://") << "xnet://demo" << true;
    QTest::newRow("wnet://") << "wnet://dbhost/demo" << true;
    QTest::newRow("colon at the end") << "dbhost:" << false;
}

void TestFirebird::connectionStringForms()
{
    QFETCH(QString, database);
    QFETCH(bool, remote);
    QCOMPARE(fb::isRemoteDatabase(database), remote);
}

void TestFirebird::writtenTable_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");  // "-" for a statement that only reads
    // writtenTable is expected to give nothing for statements that only read. It gives the target
    // table for INSERT, UPDATE, UPDATE OR INSERT, DELETE and MERGE, with unquoted names in upper
    // case and quoted ones as written. It gives an empty name for other statements, including a
    // SELECT hidden behind a leading comment.
    QTest::newRow("select") << "SELECT * FROM SHOP" << "-";
    QTest::newRow("select, lines") << "\r\n  select TM_X FROM SHOP\r\n" << "-";
    QTest::newRow("with") << "WITH A AS (SELECT 1 FROM RDB$DATABASE) SELECT * FROM A" << "-";
    QTest::newRow("insert") << "INSERT INTO SHOP (TM_X) VALUES (?)" << "SHOP";
    QTest::newRow("insert, no blank") << "insert into chat(CHAT_NP) values (1)" << "CHAT";
    QTest::newRow("update") << "UPDATE TABLETEXT SET TT_TEXT = ?" << "TABLETEXT";
    QTest::newRow("update or insert") << "UPDATE OR INSERT INTO CLIENT (TC_LOGIN) VALUES (?)" << "CLIENT";
    QTest::newRow("delete") << "DELETE FROM\r\nLIST_MAINTABLE\r\nWHERE (LM_NUMBER = 1)" << "LIST_MAINTABLE";
    QTest::newRow("merge") << "MERGE INTO ZHURNAL USING X ON 1 = 1" << "ZHURNAL";
    QTest::newRow("quoted name") << "UPDATE \"Shop\" SET TM_X = 1" << "Shop";
    QTest::newRow("create table") << "CREATE TABLE SHOP (TM_X INTEGER)" << "";
    QTest::newRow("drop table") << "DROP TABLE SHOP" << "";
    QTest::newRow("execute block") << "EXECUTE BLOCK AS BEGIN END" << "";
    QTest::newRow("comment first") << "/* x */ SELECT 1 FROM RDB$DATABASE" << "";
}

void TestFirebird::writtenTable()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    const std::optional<QString> written = fb::writtenTable(sql);
    if (table == "-")
        QVERIFY(!written.has_value());
    else
        QCOMPARE(written.value_or(QStringLiteral("<none>")), table);
}

void TestFirebird::committedWritesCountsCommitsOfCountedTables()
{
    // committedWrites is a process-wide counter, and the uncounted set is process-wide too. For
    // that reason the set is emptied again at the end, so other tests count every table.
    fb::setUncountedTables({QStringLiteral("U")});
    {
        fb::Transaction ddl(attachment_);
        ddl.execute(QStringLiteral("CREATE TABLE U (I INTEGER)"));
        ddl.commit();
    }
    const auto moved = [](const std::function<void()>& work) {
        const quint64 before = fb::committedWrites();
        work();
        return fb::committedWrites() != before;
    };
    fb::Transaction t(attachment_);
    // None of these moves the counter: a read, a write to the uncounted U, a rollback, or a write
    // not yet committed. Only a commit that carries a write to T does.
    QVERIFY(!moved([&] {
        t.execute(QStringLiteral("SELECT COUNT(*) FROM T"));
        t.commit();
    }));
    QVERIFY(!moved([&] {
        t.execute(QStringLiteral("INSERT INTO U (I) VALUES (1)"));
        t.commit();
    }));
    QVERIFY(!moved([&] {
        t.execute(QStringLiteral("INSERT INTO T (I) VALUES (1)"));
        t.rollback();
    }));
    // The insert stays open in t here. The next step's commit is the one that moves the counter.
    QVERIFY(!moved([&] { t.execute(QStringLiteral("INSERT INTO T (I) VALUES (1)")); }));  // not yet committed
    QVERIFY(moved([&] { t.commit(); }));
    QVERIFY(moved([&] {
        t.execute(QStringLiteral("UPDATE T SET I = 2 WHERE I = 1"));
        // The detach commits the open update, so the counter moves. init reattaches before the
        // next test.
        attachment_.detach();  // commits what is open
    }));
    fb::setUncountedTables({});
}

void TestFirebird::readOnlyCommittedSeesEachCommit()
{
    fb::Transaction reader(attachment_, fb::TransactionKind::ReadOnlyCommitted);
    fb::Transaction snapshot(attachment_);
    QCOMPARE(count(reader), 0);
    QCOMPARE(count(snapshot), 0);

    insertCommitted(1);
    insertCommitted(2);
    QCOMPARE(count(reader), 2);
    QCOMPARE(count(snapshot), 0);

    fb::Transaction pending(attachment_);
    pending.execute(QStringLiteral("DELETE FROM T WHERE I = 1"));
    // The reader neither waits for the uncommitted delete nor sees it. After the commit, its next
    // statement counts one row.
    QCOMPARE(count(reader), 2);  // not committed yet, and no wait for it
    pending.commit();
    QCOMPARE(count(reader), 1);
    QVERIFY(reader.isActive());
    reader.commit();
}

void TestFirebird::readOnlyCommittedRefusesWrites()
{
    fb::Transaction reader(attachment_, fb::TransactionKind::ReadOnlyCommitted);
    // A write in a read-only transaction throws. The transaction stays usable afterwards and has
    // inserted nothing.
    QVERIFY_THROWS_EXCEPTION(fb::Error, reader.execute(QStringLiteral("INSERT INTO T (I) VALUES (1)")));
    QCOMPARE(count(reader), 0);
    reader.commit();
    fb::Transaction t(attachment_);
    QCOMPARE(count(t), 0);
}

void TestFirebird::oldestActiveTransaction_data()
{
    QTest::addColumn<fb::TransactionKind>("kind");
    QTest::addColumn<bool>("holdsBack");
    QTest::newRow("default") << fb::TransactionKind::Default << true;
    QTest::newRow("read-only read committed") << fb::TransactionKind::ReadOnlyCommitted << false;
}

// A transaction that stays open keeps the oldest active transaction (and
// with it garbage collection) where it started, unless it is read-only
// read-committed.
void TestFirebird::oldestActiveTransaction()
{
    QFETCH(fb::TransactionKind, kind);
    QFETCH(bool, holdsBack);
    fb::Transaction open(attachment_, kind);
    // CURRENT_TRANSACTION is the open transaction's own number. The three commits that follow get
    // later numbers. For example, with an id of 100, a default transaction keeps MON$OLDEST_ACTIVE
    // at 100 or below, while a read-only read-committed one lets it move past 100.
    const qlonglong id =
        open.execute(QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE")).rows.at(0).at(0).toLongLong();
    for (int i = 0; i < 3; ++i)
        insertCommitted(i);

    const qlonglong oldestActive = monitored(QStringLiteral("SELECT MON$OLDEST_ACTIVE FROM MON$DATABASE"));
    QVERIFY(open.isActive());
    QCOMPARE(oldestActive <= id, holdsBack);
    open.commit();
}

void TestFirebird::pageWritesOfReadingTransactions_data()
{
    QTest::addColumn<fb::TransactionKind>("kind");
    QTest::addColumn<bool>("writes");
    QTest::newRow("default") << fb::TransactionKind::Default << true;
    QTest::newRow("read-only read committed") << fb::TransactionKind::ReadOnlyCommitted << false;
}

// The database is opened with forced writes, so every page written is a
// synchronous disk write. Starting an ordinary transaction writes the
// header page; a read-only read-committed one writes nothing.
void TestFirebird::pageWritesOfReadingTransactions()
{
    QFETCH(fb::TransactionKind, kind);
    QFETCH(bool, writes);
    // One committed row makes each loop's count exactly 1.
    insertCommitted(1);
    // Filtering on CURRENT_CONNECTION counts only this attachment's page writes.
    const QString pageWrites = QStringLiteral(
        "SELECT S.MON$PAGE_WRITES FROM MON$IO_STATS S JOIN MON$ATTACHMENTS A ON S.MON$STAT_ID = A.MON$STAT_ID "
        "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    const qlonglong before = monitored(pageWrites);
    // Ten transactions are expected to cost at least ten page writes in default mode, and none in
    // read-only read-committed mode. The zero holds only because monitored() itself reads through
    // a read-only read-committed transaction.
    for (int i = 0; i < 10; ++i) {
        fb::Transaction t(attachment_, kind);
        QCOMPARE(count(t), 1);
        t.commit();
    }
    const qlonglong written = monitored(pageWrites) - before;
    if (writes)
        QVERIFY2(written >= 10, qPrintable(QString::number(written)));
    else
        QCOMPARE(written, 0);
}

// The test needs no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TestFirebird)
#include "test_firebird.moc"
