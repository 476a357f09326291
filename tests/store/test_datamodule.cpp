// The data module against a real embedded database: opening, the sentinel
// insert, database events, views and their grid model.
#include "TempHome.h"

#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/Schema.h"
#include "store/Settings.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace pelmora;
using schema::SentinelTable;

namespace {

// In the chat and journal tests the value list is one shorter than the column list, and the rows
// then come back with the first column numbered from one, so the insert supplies that first value
// itself.
const QStringList kChatColumns = {"CHAT_NP", "CHAT_NAMECLIENT", "CHAT_IP", "CHAT_TEXT"};

// Gives the three chat values after CHAT_NP, in the order of kChatColumns: client name, IP, then
// the message text.
QVariantList chatRow(const QString& text) { return {"ADMIN", "127.0.0.1", text}; }

}  // namespace

// Tests run against one database made once in a temporary home, with every table emptied before
// each test, so each test starts from empty tables and a connected module.
class TestDataModule : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void openDatabaseOpensViewsAndEvents();
    void openFailure_data();
    void openFailure();

    void sentinelInsertNumbersFromOne();
    void highestKeyIsHandedOutAgain();
    void leftoverSentinelDisappears();
    void failedInsertRollsBackWhole();

    void committedChatInsertRaisesBothEvents();
    void listenerGoesAwayWhileAnEventIsOnItsWay();

    void refreshKeepsTheRecordNumber();
    void gridShowsTheViewRows();

    void selectSeesWhatWasCommittedJustBefore();
    void selectRecoversAfterAFailingStatement();
    void readsWriteNoPage();

private:
    // Collects the first column of every row as an integer, read through RIZNE's runOnce.
    QVector<qlonglong> keys(const QString& sql);
    // Takes the runner as a parameter so the same query can be read through RIZNE or DOD_RIZNE.
    QVector<qlonglong> selectedKeys(Runner& runner, const QString& sql);
    qlonglong pageWrites();

    // Temporary home holding the database file; reset last in cleanupTestCase, after data_ has let
    // go of the database.
    std::unique_ptr<test::TempHome> home_;
    std::unique_ptr<TDANI> data_;
    // Connection settings shared by init and the open tests; openFailure copies it before changing
    // the database path.
    Settings settings_;
};

void TestDataModule::initTestCase()
{
    home_ = std::make_unique<test::TempHome>();
    data_ = std::make_unique<TDANI>();
    // Every later test depends on this database, so a result other than Created stops the suite
    // here.
    QCOMPARE(createInitialDatabase(*data_, CreationFields(), home_->path()).outcome, CreationOutcome::Created);
    // Left disconnected so that init does the opening with settings_, the same path every test
    // takes.
    data_->disconnectDatabase();
    settings_.loginBase = QStringLiteral("SYSDBA");
    settings_.passBase = QStringLiteral("quillmoss");
}

void TestDataModule::init()
{
    // A connection is missing only after a test that disconnects or fails to open; openDatabase
    // gives nullopt on success and a message on failure.
    if (!data_->connected())
        QCOMPARE(data_->openDatabase(settings_, schema::kMainTable), std::nullopt);
    // All four deletes share one transaction, so the tables are emptied together and committed
    // once.
    data_->RIZNE.begin();
    for (const char* table : {"CHAT", "ZHURNAL", "CLIENT", "TABLEMAIN"})
        data_->RIZNE.run({QStringLiteral("DELETE FROM ") + table});
    data_->RIZNE.commit();
}

void TestDataModule::cleanupTestCase()
{
    data_.reset();
    home_.reset();
}

QVector<qlonglong> TestDataModule::keys(const QString& sql)
{
    QVector<qlonglong> values;
    for (const auto& row : data_->RIZNE.runOnce({sql}).rows)
        values << row.at(0).toLongLong();
    return values;
}

QVector<qlonglong> TestDataModule::selectedKeys(Runner& runner, const QString& sql)
{
    QVector<qlonglong> values;
    for (const auto& row : runner.select({sql}).rows)
        values << row.at(0).toLongLong();
    return values;
}

// Pages this attachment has written so far.
qlonglong TestDataModule::pageWrites()
{
    // The query runs through RIZNE, so CURRENT_CONNECTION is RIZNE's attachment; exactly one
    // statistics row is expected, read at row 0, column 0.
    return data_->RIZNE
        .select({"SELECT S.MON$PAGE_WRITES FROM MON$IO_STATS S",
                 "JOIN MON$ATTACHMENTS A ON S.MON$STAT_ID = A.MON$STAT_ID",
                 "WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION"})
        .rows.at(0)
        .at(0)
        .toLongLong();
}

void TestDataModule::openDatabaseOpensViewsAndEvents()
{
    // Disconnecting first makes this open a fresh one, so the hook and the views are seen being
    // set up from nothing.
    data_->disconnectDatabase();
    QVERIFY(!data_->connected());
    int journalOpened = 0;
    data_->openJournalView = [&] { ++journalOpened; };

    QCOMPARE(data_->openDatabase(settings_, schema::kMainTable), std::nullopt);
    // The hook captures the local counter by reference, so it is cleared before the counter goes
    // out of scope.
    data_->openJournalView = nullptr;

    // With settings_.database left unset, the name resolves to DEMO.GDB in the temporary home.
    QCOMPARE(TDANI::databaseName(settings_), home_->file("DEMO.GDB"));
    QVERIFY(data_->connected());
    QVERIFY(data_->IBEvents1.registered());
    QCOMPARE(data_->IBEvents1.events(), TDANI::eventNames());
    QCOMPARE(journalOpened, 1);
    for (View* view : {&data_->TABLE_MAIN, &data_->TABLE_CLIENT, &data_->TABLE_ACTIVCONNECT})
        QVERIFY2(view->isOpen(), qPrintable(view->objectName()));
    // The main view's SQL has three parts: the select, an empty condition, and the ordering.
    QCOMPARE(data_->TABLE_MAIN.sql(), (QStringList{"SELECT * FROM TABLEMAIN", "", "ORDER BY TM_X"}));
    QCOMPARE(data_->TABLE_CLIENT.table().column("TC_NAMECLIENT"), 0);
    QCOMPARE(data_->TABLE_ACTIVCONNECT.table().columns.size(), 6);
}

void TestDataModule::openFailure_data()
{
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("journalFails");
    // A non-empty database names a file that the test fills with junk; an empty one keeps the
    // working database and lets the table name or the journal hook fail instead.
    QTest::newRow("not a database") << "JUNK.GDB" << "TABLEMAIN" << false;
    QTest::newRow("missing table") << "" << "NO_SUCH_TABLE" << false;
    // A table name carrying a second statement must fail the open, and nothing is deleted.
    QTest::newRow("invalid table name") << "" << "T; DELETE FROM CLIENT" << false;
    QTest::newRow("journal view fails") << "" << "TABLEMAIN" << true;
}

// Any failing step leaves nothing connected and gives the open-failure
// message.
void TestDataModule::openFailure()
{
    QFETCH(QString, database);
    QFETCH(QString, table);
    QFETCH(bool, journalFails);
    Settings settings = settings_;
    if (!database.isEmpty()) {
        settings.database = home_->file(database);
        QFile junk(settings.database);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // 16384 bytes of one repeated value give a file that exists and has a size but is not a
        // database.
        junk.write(QByteArray(16384, '\xAA'));
    }
    if (journalFails)
        data_->openJournalView = [] { throw fb::Error(QStringLiteral("journal view failed")); };

    const std::optional<QString> message = data_->openDatabase(settings, table);
    // Cleared before any QCOMPARE, because a failed check returns from the function and would
    // leave the throwing hook set for later tests.
    data_->openJournalView = nullptr;

    // The caller gets the one fixed open-failure message; the details go to lastOpenError.
    QCOMPARE(message, std::optional<QString>(TDANI::openFailureMessage()));
    QVERIFY(!data_->lastOpenError().isEmpty());
    QVERIFY(!data_->connected());
    QVERIFY(!data_->IBEvents1.registered());
    for (View* view : {&data_->TABLE_MAIN, &data_->TABLE_CLIENT, &data_->TABLE_ACTIVCONNECT})
        QVERIFY(!view->isOpen());
}

void TestDataModule::sentinelInsertNumbersFromOne()
{
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Chat, kChatColumns, chatRow("first"));
    // The guarded insert commits its own transaction and leaves none open.
    QVERIFY(!data_->RIZNE.inTransaction());
    QCOMPARE(keys("SELECT CHAT_NP FROM CHAT"), (QVector<qlonglong>{1}));

    // Here both listed columns get values, and only the name and login are read back.
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Client, {"TC_NAMECLIENT", "TC_LOGIN"},
                                  QVariantList{"Ivan", "ivan"});
    QCOMPARE(data_->RIZNE.runOnce({"SELECT TC_NAMECLIENT, TC_LOGIN FROM CLIENT"}).rows,
             (QVector<QVector<QVariant>>{{"Ivan", "ivan"}}));
}

void TestDataModule::highestKeyIsHandedOutAgain()
{
    const QVector<QVariantList> rows = {chatRow("1"), chatRow("2"), chatRow("3"), chatRow("4"), chatRow("5")};
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Chat, kChatColumns, rows);
    QCOMPARE(keys("SELECT CHAT_NP FROM CHAT ORDER BY 1"), (QVector<qlonglong>{1, 2, 3, 4, 5}));

    // Deleting 3 and 5 leaves 1, 2, 4; the next key is the highest left plus one, 4 + 1 = 5, so
    // the deleted 5 is reused and the gap at 3 stays.
    data_->RIZNE.runOnce({"DELETE FROM CHAT WHERE CHAT_NP IN (3, 5)"});
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Chat, kChatColumns, chatRow("again"));
    QCOMPARE(keys("SELECT CHAT_NP FROM CHAT ORDER BY 1"), (QVector<qlonglong>{1, 2, 4, 5}));
}

void TestDataModule::leftoverSentinelDisappears()
{
    // On its own the sentinel insert leaves a row numbered 0.
    data_->RIZNE.runOnce(schema::sentinelInsert(SentinelTable::Zhurnal));
    QCOMPARE(keys("SELECT TZ_NUMBER FROM ZHURNAL"), (QVector<qlonglong>{0}));

    // TZ_NUMBER is listed but gets no value; the guarded insert numbers the row 1 and removes the
    // leftover 0 row, so one row remains.
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Zhurnal,
                                  {"TZ_NUMBER", "TZ_DATATIME", "TZ_IP", "TZ_NAMECLIENT", "TZ_DATABASE_LINK"},
                                  QVariantList{"01.02.2024 10:00:00", "10.0.0.1", "Ivan", "<link>"});
    QCOMPARE(keys("SELECT TZ_NUMBER FROM ZHURNAL"), (QVector<qlonglong>{1}));
}

// A failing insert rolls back whole, its sentinel row with it; the next
// insert finds the table as it was.
void TestDataModule::failedInsertRollsBackWhole()
{
    const QStringList columns = {"TC_NAMECLIENT"};
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Client, columns, QVariantList{"Ivan"});
    // The second insert of the same name throws fb::Error, and no transaction is left behind.
    QVERIFY_THROWS_EXCEPTION(fb::Error, schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Client, columns,
                                                                      QVariantList{"Ivan"}));
    QVERIFY(!data_->RIZNE.inTransaction());

    // Re-reads the client names on each call, so each check sees the table as currently committed.
    const auto names = [&] {
        QStringList list;
        for (const auto& row : data_->RIZNE.runOnce({"SELECT TC_NAMECLIENT FROM CLIENT ORDER BY 1"}).rows)
            list << row.at(0).toString();
        return list;
    };
    QCOMPARE(names(), (QStringList{"Ivan"}));
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Client, columns, QVariantList{"Petro"});
    QCOMPARE(names(), (QStringList{"Ivan", "Petro"}));
}

void TestDataModule::committedChatInsertRaisesBothEvents()
{
    // QMultiHash keeps repeated names as separate entries, so the later size check of 2 also means
    // each event came in exactly one alert.
    QMultiHash<QString, int> alerts;
    QList<QThread*> threads;
    QObject receiver;
    connect(&data_->IBEvents1, &EventListener::eventAlert, &receiver, [&](const QString& name, int count) {
        alerts.insert(name, count);
        // Records the delivering thread; the end of the test requires every alert to arrive on the
        // test's own thread.
        threads << QThread::currentThread();
    });
    // A fresh registration's own first callback brings no alert.
    data_->IBEvents1.registerEvents(data_->MAINBASE);
    // Gives the registration's first callback time to arrive before checking that it produced
    // nothing.
    QTest::qWait(200);
    QVERIFY(alerts.isEmpty());

    // Two rounds show the listener is armed again after delivering the first alerts.
    for (int round = 1; round <= 2; ++round) {
        alerts.clear();
        schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Chat, kChatColumns, chatRow("hello"));
        // QTRY_VERIFY keeps running the event loop until both names arrive or its timeout ends.
        QTRY_VERIFY(alerts.contains("EV_InsertCHAT") && alerts.contains("EV_DeleteCHAT"));
        QCOMPARE(alerts.value("EV_InsertCHAT"), 2);  // the sentinel and the real row
        QCOMPARE(alerts.value("EV_DeleteCHAT"), 1);  // the sentinel
        QCOMPARE(alerts.size(), 2);
    }
    QVERIFY(!threads.isEmpty());
    for (QThread* thread : std::as_const(threads))
        QCOMPARE(thread, QThread::currentThread());
}

void TestDataModule::listenerGoesAwayWhileAnEventIsOnItsWay()
{
    // Each pass destroys a listener right after an insert whose events may still be on their way;
    // odd passes unregister first and even passes destroy it while still registered.
    for (int i = 0; i < 5; ++i) {
        auto listener = std::make_unique<EventListener>();
        listener->setEvents(TDANI::eventNames());
        listener->registerEvents(data_->MAINBASE);
        QTest::qWait(20);
        schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Chat, kChatColumns, chatRow("bye"));
        if (i % 2)
            listener->unregisterEvents();
        listener.reset();
        // Runs the event loop so that any delivery still queued for the destroyed listener is
        // processed before the next pass.
        QTest::qWait(20);
    }
    // The module's own listener still works.
    QSignalSpy spy(&data_->IBEvents1, &EventListener::eventAlert);
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Chat, kChatColumns, chatRow("still here"));
    // The insert and the delete of the sentinel come as separate emissions, hence at least two.
    QTRY_VERIFY(spy.count() >= 2);
}

void TestDataModule::refreshKeepsTheRecordNumber()
{
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Chat, kChatColumns,
                                  QVector<QVariantList>{chatRow("1"), chatRow("2"), chatRow("3"), chatRow("4"),
                                                        chatRow("5")});
    View& view = data_->TABLE_MAIN;
    view.setSql({"SELECT * FROM CHAT", "ORDER BY CHAT_NP"});
    QSignalSpy opened(&view, &View::afterOpen);
    QSignalSpy scrolled(&view, &View::afterScroll);
    view.open();
    // Opening places the view on record 1.
    QCOMPARE(view.recNo(), 1);
    view.moveTo(4);
    QCOMPARE(view.value("CHAT_NP").toInt(), 4);

    data_->RIZNE.runOnce({"UPDATE CHAT SET CHAT_TEXT = ? WHERE CHAT_NP = 4"}, {"changed"});
    view.refresh();
    // Refresh reopens and moves back to the same record number, now showing the committed change.
    QCOMPARE(view.recNo(), 4);
    QCOMPARE(view.text("CHAT_TEXT"), QStringLiteral("changed"));

    data_->RIZNE.runOnce({"DELETE FROM CHAT WHERE CHAT_NP > 2"});
    view.refresh();
    QCOMPARE(view.recordCount(), 2);
    // Three rows were deleted, leaving two, so record 4 no longer exists and the position falls
    // back to the last record, 2.
    QCOMPARE(view.recNo(), 2);  // the last one
    // One open and two refreshes each emit afterOpen and afterScroll once, so each spy counts 3.
    QCOMPARE(opened.count(), 3);
    QCOMPARE(scrolled.count(), 3);

    view.next();
    // Moving past the last record sets eof and keeps the record number at 2; first clears eof.
    QVERIFY(view.eof());
    QCOMPARE(view.recNo(), 2);
    view.first();
    QVERIFY(!view.eof());
    QCOMPARE(view.recNo(), 1);
}

void TestDataModule::gridShowsTheViewRows()
{
    data_->RIZNE.runOnce({"INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_CINA)",
                          "VALUES (1, 1, 0, 'CV+', ?, ?)"},
                         {QStringLiteral("Кава"), 12.5});
    View& view = data_->TABLE_MAIN;
    // The condition text holds a placeholder and its parameter list supplies the value, so the
    // name is passed as a parameter.
    data_->setMainTableSql(schema::kMainTable, Condition{QStringLiteral("WHERE TM_NAME = ?"), {QStringLiteral("Кава")}, {}});
    // The model is built before open, so the open shows up as exactly one modelReset.
    ViewModel model(view);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    view.open();

    QCOMPARE(resets.count(), 1);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.columnCount(), 9);
    QCOMPARE(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("TM_NAME"));
    QCOMPARE(model.data(model.index(0, 4), Qt::DisplayRole).toString(), QStringLiteral("Кава"));
    // The price 12.5 is displayed with two decimals.
    QCOMPARE(model.data(model.index(0, 7), Qt::DisplayRole).toString(), QStringLiteral("12.50"));
    QCOMPARE(model.data(model.index(0, 6), Qt::DisplayRole).toString(), QString());  // NULL

    // Closing the view empties the model.
    view.close();
    QCOMPARE(model.rowCount(), 0);
}

void TestDataModule::selectSeesWhatWasCommittedJustBefore()
{
    const QString sql = QStringLiteral("SELECT CHAT_NP FROM CHAT ORDER BY 1");
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Chat, kChatColumns,
                                  QVector<QVariantList>{chatRow("1"), chatRow("2")});
    QCOMPARE(selectedKeys(data_->RIZNE, sql), (QVector<qlonglong>{1, 2}));

    // The row deleted and committed through DOD_RIZNE is gone from RIZNE's next select.
    data_->DOD_RIZNE.runOnce({"DELETE FROM CHAT WHERE CHAT_NP = 1"});
    QCOMPARE(selectedKeys(data_->RIZNE, sql), (QVector<qlonglong>{2}));
    // The new key is the highest left plus one: 2 + 1 = 3.
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Chat, kChatColumns, chatRow("3"));
    QCOMPARE(selectedKeys(data_->DOD_RIZNE, sql), (QVector<qlonglong>{2, 3}));

    // A change still pending on the other runner is not seen.
    data_->DOD_RIZNE.begin();
    data_->DOD_RIZNE.run({"DELETE FROM CHAT"});
    QCOMPARE(selectedKeys(data_->RIZNE, sql), (QVector<qlonglong>{2, 3}));
    data_->DOD_RIZNE.commit();
    // After the commit RIZNE's select sees the empty table and leaves no transaction of its own
    // open.
    QVERIFY(selectedKeys(data_->RIZNE, sql).isEmpty());
    QVERIFY(!data_->RIZNE.inTransaction());
}

void TestDataModule::selectRecoversAfterAFailingStatement()
{
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Chat, kChatColumns, chatRow("kept"));
    QVERIFY_THROWS_EXCEPTION(fb::Error, data_->RIZNE.select({"SELECT * FROM NO_SUCH_TABLE"}));
    // A statement that is not a query also throws when passed to select.
    QVERIFY_THROWS_EXCEPTION(fb::Error, data_->RIZNE.select({"DELETE FROM CHAT"}));
    QVERIFY(!data_->RIZNE.inTransaction());

    // The failed calls changed nothing: the row is still there, and select works normally again.
    QCOMPARE(data_->RIZNE.select({"SELECT CHAT_TEXT FROM CHAT"}).rows, (QVector<QVector<QVariant>>{{"kept"}}));
    // A committed update is visible to the next select on the same runner.
    data_->RIZNE.runOnce({"UPDATE CHAT SET CHAT_TEXT = 'changed'"});
    QCOMPARE(data_->RIZNE.select({"SELECT CHAT_TEXT FROM CHAT"}).rows, (QVector<QVector<QVariant>>{{"changed"}}));
}

// Reads through a runner's select and view refreshes write no page (each
// would be a synchronous disk write); an ordinary operation does.
void TestDataModule::readsWriteNoPage()
{
    schema::sentinelGuardedInsert(data_->RIZNE, SentinelTable::Chat, kChatColumns, chatRow("read me"));
    View& view = data_->TABLE_MAIN;
    view.setSql({"SELECT * FROM CHAT"});
    view.open();

    const qlonglong before = pageWrites();
    for (int i = 0; i < 5; ++i) {
        // Five rounds of selects on both runners plus view refreshes must leave the page count
        // unchanged.
        QCOMPARE(data_->RIZNE.select({"SELECT * FROM CHAT WHERE CHAT_NP = ?"}, {1}).size(), 1);
        QCOMPARE(data_->DOD_RIZNE.select({"SELECT * FROM CHAT"}).size(), 1);
        view.refresh();
        QCOMPARE(view.recordCount(), 1);
    }
    QCOMPARE(pageWrites(), before);

    // The same kind of query through runOnce counts as an ordinary operation and does write pages.
    data_->RIZNE.runOnce({"SELECT * FROM CHAT"});
    QVERIFY(pageWrites() > before);
}

// A QCoreApplication with an event loop is enough here; qWait, QTRY_VERIFY and the event
// deliveries need that loop.
QTEST_GUILESS_MAIN(TestDataModule)
#include "test_datamodule.moc"
