// Write units that another attachment may be writing at the same time:
// which failures count as losing to a concurrent writer (real errors of the
// engine), a unit run again from the top after it lost, bounded tries, and
// three attachments numbering CHAT rows at once without losing any (which
// also meets the engine's "cannot update erased record", when one removes
// a sentinel row another's commit has just erased).
#include "AttachedThread.h"
#include "PlainInsert.h"
#include "TempDatabase.h"

#include "store/Schema.h"
#include "store/WriteUnit.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <functional>

using namespace pelmora;
using namespace pelmora::test;
using schema::SentinelTable;

namespace {

const QStringList kChatColumns{QStringLiteral("CHAT_NP"), QStringLiteral("CHAT_NAMECLIENT"),
                               QStringLiteral("CHAT_IP"), QStringLiteral("CHAT_FORCLIENT"),
                               QStringLiteral("CHAT_TEXT")};

// Inserts `count` CHAT rows on an attachment of its own, on a thread of its
// own: with the sentinel steps as the program does, or plainly, numbered
// with the largest key plus one without the sentinel row and each tried
// again until its number is free, as a tool might.
class ChatWriter : public test::AttachedThread {
public:
    enum class Way { Sentinel, Plain };
    ChatWriter(QString database, QString password, QString name, int count, Way way)
        : AttachedThread(std::move(database), std::move(password)), name_(std::move(name)), count_(count), way_(way)
    {
    }

protected:
    void work(fb::Attachment& attachment) override
    {
        Runner runner(attachment, name_);
        for (int i = 1; i <= count_; ++i) {
            const QString text = QStringLiteral("%1 %2").arg(name_).arg(i);
            if (way_ == Way::Sentinel)
                schema::sentinelGuardedInsert(runner, SentinelTable::Chat, kChatColumns,
                                              QVariantList{name_, QStringLiteral("10.0.0.1"), QStringLiteral("ADMIN"),
                                                           text});
            else
                test::insertPlainly(runner,
                                    {QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_TEXT) "
                                                    "SELECT MAX(CHAT_NP) + 1, ?, '10.0.0.2', ? FROM CHAT")},
                                    {name_, text}, 2);
        }
    }

private:
    QString name_;
    int count_;
    Way way_;
};

}  // namespace

class TestWriteUnit : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void failuresOfAConcurrentWriter_data();
    void failuresOfAConcurrentWriter();
    void aLostUnitRunsAgainFromTheTop();
    void otherFailuresAreNotRunAgain();
    void triesAreBounded();
    void aHeldRowEndsTheTriesWithinTheBudget();
    void threeAttachmentsNumberRowsAtOnce();

private:
    QString database() const { return TDANI::databaseName(db_->state.settings); }
    QString password() const { return db_->state.settings.passBase; }

    std::unique_ptr<TempDatabase> db_;
    fb::Attachment other_;
};

void TestWriteUnit::init()
{
    db_ = std::make_unique<TempDatabase>();
    QVERIFY2(db_->ok(), qPrintable(db_->error));
    other_.attach(database(), QStringLiteral("SYSDBA"), password());
}

void TestWriteUnit::cleanup()
{
    other_.detach();
    db_.reset();
}

void TestWriteUnit::failuresOfAConcurrentWriter_data()
{
    // Each case: statements the other attachment commits before the test's
    // transaction starts, one it leaves open, ones it commits after the
    // start; then the statement that fails in the test's transaction
    // (SharedWrite, or the server's default snapshot).
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("snapshot");
    QTest::addColumn<bool>("concurrent");

    const QString chat5 = "INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP) VALUES (5, 'a', 'b')";
    const QString sentinel = "INSERT INTO ACTIVCONNECT (AC_NUMBER, AC_IP, AC_NAMECLIENT) VALUES (0, '^none', '^none')";
    const QString address = "INSERT INTO ACTIVCONNECT (AC_NUMBER, AC_IP, AC_NAMECLIENT) VALUES (1, '10.1.1.1', 'x')";
    const QString ivan = "INSERT INTO CLIENT (TC_NAMECLIENT) VALUES ('Ivan')";
    const QStringList none;
    QTest::newRow("a numbered key taken") << QStringList{chat5} << none << "" << chat5 << false << true;
    QTest::newRow("a number taken by an open insert") << none << QStringList{chat5} << "" << chat5 << false << true;
    QTest::newRow("a sentinel row taken") << QStringList{sentinel} << none << "" << sentinel << false << true;
    QTest::newRow("an address already connected") << QStringList{address} << none << "" << address << false << false;
    QTest::newRow("a client name taken") << QStringList{ivan} << none << "" << ivan << false << false;
    QTest::newRow("a row changed since the snapshot")
        << QStringList{ivan} << none << "UPDATE CLIENT SET TC_TELEFON = '1'" << "UPDATE CLIENT SET TC_TELEFON = '2'"
        << true << true;
    QTest::newRow("a row another transaction holds")
        << QStringList{ivan} << QStringList{"UPDATE CLIENT SET TC_TELEFON = '1'"} << ""
        << "UPDATE CLIENT SET TC_TELEFON = '2'" << false << true;
    QTest::newRow("a missing table") << none << none << "" << "DELETE FROM NO_SUCH_TABLE" << false << false;
    QTest::newRow("a value too long") << none << none << ""
                                      << "INSERT INTO CLIENT (TC_NAMECLIENT) VALUES ('" + QString(60, 'x') + "')"
                                      << false << false;
}

void TestWriteUnit::failuresOfAConcurrentWriter()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, held);
    QFETCH(QString, after);
    QFETCH(QString, failing);
    QFETCH(bool, snapshot);
    QFETCH(bool, concurrent);

    Runner other(other_, QStringLiteral("OTHER"));
    for (const QString& statement : before)
        other.runOnce({statement});
    fb::Transaction holding(other_);
    for (const QString& statement : held)
        holding.execute(statement);
    fb::Transaction mine(db_->data.MAINBASE);
    mine.start(snapshot ? fb::TransactionKind::Default : fb::TransactionKind::SharedWrite);
    if (!after.isEmpty())
        other.runOnce({after});

    try {
        mine.execute(failing);
        QFAIL("the statement did not fail");
    } catch (const fb::Error& error) {
        qInfo("%s %ld: %s", qPrintable(error.sqlState()), error.code(), qPrintable(error.text().simplified()));
        QCOMPARE(isConcurrentWriteFailure(error), concurrent);
    }
}

void TestWriteUnit::aLostUnitRunsAgainFromTheTop()
{
    db_->run(QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP) VALUES (7, 'a', 'b')"));
    Runner& runner = db_->data.RIZNE;
    int tries = 0;
    const int got = runWriteUnit(runner, [&] {
        ++tries;
        runner.run({QStringLiteral("INSERT INTO ZHURNAL (TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, "
                                   "TZ_DATABASE_LINK) VALUES (?, 'd', 'i', 'n', 'l')")},
                   {tries});
        // The first try takes a number that is already there.
        runner.run({QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP) VALUES (?, 'a', 'b')")},
                   {tries == 1 ? 7 : 8});
        return tries;
    });
    QCOMPARE(got, 2);
    QVERIFY(!runner.inTransaction());
    // Nothing of the first try stays.
    QCOMPARE(db_->count(QStringLiteral("ZHURNAL")), 1);
    QCOMPARE(db_->scalar(QStringLiteral("SELECT TZ_NUMBER FROM ZHURNAL")).toInt(), 2);
    QCOMPARE(db_->count(QStringLiteral("CHAT WHERE CHAT_NP = 8")), 1);
}

void TestWriteUnit::otherFailuresAreNotRunAgain()
{
    Runner& runner = db_->data.RIZNE;
    int tries = 0;
    QVERIFY_THROWS_EXCEPTION(fb::Error, runWriteUnit(runner, [&] {
                                 ++tries;
                                 runner.run({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT) VALUES ('Ivan')")});
                                 runner.run({QStringLiteral("DELETE FROM NO_SUCH_TABLE")});
                             }));
    QCOMPARE(tries, 1);
    QVERIFY(!runner.inTransaction());
    QCOMPARE(db_->count(QStringLiteral("CLIENT")), 0);  // rolled back

    // Not a database failure at all: the same.
    tries = 0;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, runWriteUnit(runner, [&] {
                                 ++tries;
                                 runner.run({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT) VALUES ('Ivan')")});
                                 throw std::invalid_argument("no");
                             }));
    QCOMPARE(tries, 1);
    QCOMPARE(db_->count(QStringLiteral("CLIENT")), 0);
}

void TestWriteUnit::triesAreBounded()
{
    db_->run(QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP) VALUES (1, 'a', 'b')"));
    Runner& runner = db_->data.RIZNE;
    int tries = 0;
    QVERIFY_THROWS_EXCEPTION(fb::Error, runWriteUnit(runner, [&] {
                                 ++tries;
                                 runner.run({QStringLiteral(
                                     "INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP) VALUES (1, 'a', 'b')")});
                             }));
    QCOMPARE(tries, WriteRetry{}.tries);
    QVERIFY(!runner.inTransaction());
}

void TestWriteUnit::aHeldRowEndsTheTriesWithinTheBudget()
{
    // Another writer's insert of the sentinel stays open: every try waits
    // for it up to the lock time-out, and no try starts after the budget.
    fb::Transaction holding(other_);
    holding.execute(schema::sentinelInsert(SentinelTable::Chat));
    Runner& runner = db_->data.RIZNE;
    QElapsedTimer clock;
    clock.start();
    try {
        schema::sentinelGuardedInsert(runner, SentinelTable::Chat, kChatColumns,
                                      QVariantList{"a", "1.1.1.1", "ADMIN", "held"});
        QFAIL("the insert did not fail");
    } catch (const fb::Error& error) {
        QVERIFY2(isConcurrentWriteFailure(error), qPrintable(error.text()));
    }
    const qint64 waited = clock.elapsed();
    qInfo("gave up after %lld ms", waited);
    const WriteRetry retry;
    QVERIFY(waited >= fb::kLockTimeoutSeconds * 1000);
    QVERIFY(waited < retry.budgetMs + fb::kLockTimeoutSeconds * 1000 + retry.maxWaitMs + 2000);
    QVERIFY(!runner.inTransaction());

    // Once the other writer is done, the same insert goes through.
    holding.rollback();
    schema::sentinelGuardedInsert(runner, SentinelTable::Chat, kChatColumns,
                                  QVariantList{"a", "1.1.1.1", "ADMIN", "after"});
    QCOMPARE(db_->count(QStringLiteral("CHAT")), 1);
}

void TestWriteUnit::threeAttachmentsNumberRowsAtOnce()
{
    // Two writers as the program writes, and one as a tool might.
    constexpr int kRows = 150;
    ChatWriter first(database(), password(), QStringLiteral("first"), kRows, ChatWriter::Way::Sentinel);
    ChatWriter second(database(), password(), QStringLiteral("second"), kRows, ChatWriter::Way::Sentinel);
    ChatWriter tool(database(), password(), QStringLiteral("tool"), kRows, ChatWriter::Way::Plain);
    // The tool's first row, so that MAX() finds one.
    db_->run(QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP) VALUES (1, 'seed', 'x')"));
    first.start();
    second.start();
    tool.start();
    QVERIFY(QTest::qWaitFor([&] { return first.isFinished() && second.isFinished() && tool.isFinished(); },
                            180000));
    QVERIFY2(first.error.isEmpty(), qPrintable(first.error));
    QVERIFY2(second.error.isEmpty(), qPrintable(second.error));
    QVERIFY2(tool.error.isEmpty(), qPrintable(tool.error));
    // Every row, numbered 1 ... 3N + 1 without a gap, no sentinel left.
    const int rows = 3 * kRows + 1;
    QCOMPARE(db_->count(QStringLiteral("CHAT")), rows);
    QCOMPARE(db_->scalar(QStringLiteral("SELECT MIN(CHAT_NP) FROM CHAT")).toInt(), 1);
    QCOMPARE(db_->scalar(QStringLiteral("SELECT MAX(CHAT_NP) FROM CHAT")).toInt(), rows);
    for (const char* name : {"first", "second", "tool"})
        QCOMPARE(db_->count(QStringLiteral("CHAT WHERE CHAT_NAMECLIENT = ?"), {QString::fromLatin1(name)}), kRows);
}

QTEST_MAIN(TestWriteUnit)
#include "test_writeunit.moc"
