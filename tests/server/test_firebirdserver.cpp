// The phone server on a database kept by a real Firebird server: a private
// `firebird` process of the test's own (loopback only, its own ports, its
// own copy of the security database), the database created through it,
// phones served over the network while isql-fb reads and writes the same
// database, and the server down at start, lost while phones are connected,
// back again; wrong password and a path that does not exist. Then the
// server mode under load: an idle server that asks nothing, every commit
// of another program pushed once, two writers numbering rows at once, a row
// held by another writer, browsing from memory that follows every other
// program's change, and a headless server that stops at once after
// thousands of events.
#include "AttachedThread.h"
#include "FreePort.h"
#include "MessagingPhone.h"
#include "PhoneClient.h"
#include "PlainInsert.h"
#include "PrivateFirebirdServer.h"
#include "RemoteFixture.h"
#include "ScriptedDialogs.h"
#include "ServerFixture.h"
#include "TempHome.h"

#include "TestPaths.h"

#include "platform/ProfileFile.h"
#include "server/ChatWriter.h"
#include "server/Journal.h"
#include "server/SessionServer.h"
#include "store/MenuWatch.h"
#include "store/Schema.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>

using namespace pelmora;
using namespace pelmora::test;

namespace {

QString menuName(const phone::Reply& reply, int n)
{
    return reply.field(QStringLiteral("N") + QString::number(n));
}

// The statements that make a menu table, for isql-fb.
QString menuTableScript(const QString& table)
{
    QStringList ddl;
    for (const QStringList& statement : schema::menuTableStatements(table))
        ddl << statement.join(QLatin1Char('\n')) + QLatin1Char(';');
    return ddl.join(QLatin1Char('\n')) + QStringLiteral("\nCOMMIT;\n");
}

// `count` transactions of another program, each adding one CHAT row for
// the account `forClient` (one EV_InsertCHAT each), numbered as isql-fb
// users do, without the sentinel row.
QString chatInserts(int count, const QString& forClient, const QString& text)
{
    QString script;
    for (int i = 1; i <= count; ++i)
        script += QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT) "
                                 "SELECT COALESCE(MAX(CHAT_NP), 0) + 1, 'ADMIN', 'ALL', '%1', "
                                 "'<Msg><Text>%2 %3</Text></Msg>' FROM CHAT;\nCOMMIT;\n")
                      .arg(forClient, text)
                      .arg(i);
    return script;
}

// Another program writing CHAT and ZHURNAL rows through an attachment of
// its own, on a thread of its own: every other row as another Pelmora does
// (the program's own writers), the rest as a tool would, numbered with the
// largest key plus one without the sentinel row, each insert tried again
// until its number is free.
class OtherWriter : public AttachedThread {
public:
    OtherWriter(QString database, QString password, int count)
        : AttachedThread(std::move(database), std::move(password)), count_(count)
    {
    }

protected:
    void work(fb::Attachment& attachment) override
    {
        Runner runner(attachment, QStringLiteral("OTHER"));
        for (int i = 1; i <= count_; ++i) {
            if (i % 2) {
                AppendChatMessage(runner, QStringLiteral("other"), QStringLiteral("10.0.0.1"), kAdminName,
                                  QStringLiteral("<Msg><Text>other %1</Text></Msg>").arg(i));
                AppendJournalEntry(runner, QStringLiteral("10.0.0.1"), QStringLiteral("other"),
                                   messageCommentLink(), i, QStringLiteral("other %1").arg(i),
                                   QDateTime::currentDateTime());
                continue;
            }
            test::insertPlainly(runner,
                                {QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, "
                                                "CHAT_FORCLIENT, CHAT_TEXT)"),
                                 QStringLiteral("SELECT MAX(CHAT_NP) + 1, 'other', '10.0.0.1', 'ADMIN', ? "
                                                "FROM CHAT")},
                                {QStringLiteral("<Msg><Text>other %1</Text></Msg>").arg(i)}, 5);
            test::insertPlainly(runner,
                                {QStringLiteral("INSERT INTO ZHURNAL (TZ_NUMBER, TZ_DATATIME, TZ_IP, "
                                                "TZ_NAMECLIENT, TZ_DATABASE_LINK, TZ_KOMENT)"),
                                 QStringLiteral("SELECT MAX(TZ_NUMBER) + 1, 'now', '10.0.0.1', 'other', "
                                                "'<N>1</N>', ? FROM ZHURNAL")},
                                {QStringLiteral("other %1").arg(i)}, 5);
        }
    }

private:
    int count_;
};

}  // namespace

class TestFirebirdServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void connectionStringForms_data();
    void connectionStringForms();
    void phonesAndIsqlShareTheDatabase();
    void serverLostWhilePhonesAreConnectedThenBack();
    void downAtStart();
    void wrongPasswordAndMissingPath_data();
    void wrongPasswordAndMissingPath();
    void eventsOfAnotherProgram();
    void concurrentWritersLoseNothing();
    void rowHeldByAnotherWriter();
    void browsingFromMemoryFollowsOtherPrograms();
    void headlessServerStopsAtOnceAfterManyEvents();

private:
    std::unique_ptr<PrivateFirebirdServer> server_;
};

void TestFirebirdServer::initTestCase()
{
    PELMORA_REQUIRE_PRIVATE_SERVER();
    server_ = std::make_unique<PrivateFirebirdServer>();
    const QString why = server_->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestFirebirdServer::cleanupTestCase()
{
    server_.reset();  // stops the server
}

void TestFirebirdServer::connectionStringForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("IPv4/port:path") << "host/port";
    QTest::newRow("localhost/port:path") << "localhost/port";
    QTest::newRow("inet://") << "inet";
    QTest::newRow("inet4://") << "inet4";
}

void TestFirebirdServer::connectionStringForms()
{
    QFETCH(QString, form);
    const QString name = QStringLiteral("FORMS.GDB");
    if (!QFileInfo::exists(server_->file(name))) {
        RemoteFixture f(*server_, name);
        QCOMPARE(f.created.outcome, CreationOutcome::Created);
    }
    QString database;
    if (form == "host/port")
        database = server_->hostPortPath(name);
    else if (form == "localhost/port")
        database = server_->hostPortPath(name, QStringLiteral("localhost"));
    else
        database = server_->url(form, name);
    QVERIFY(fb::isRemoteDatabase(database));

    fb::Attachment attachment;
    attachment.attach(database, QStringLiteral("SYSDBA"), server_->password());
    fb::Transaction read(attachment);
    const fb::ResultTable rows = read.execute(
        QStringLiteral("SELECT MON$REMOTE_PROTOCOL FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.rows[0][0].toString().trimmed(), QStringLiteral("TCPv4"));
}

void TestFirebirdServer::phonesAndIsqlShareTheDatabase()
{
    RemoteFixture f(*server_, QStringLiteral("PHONES.GDB"));
    QCOMPARE(f.created.outcome, CreationOutcome::Created);
    QVERIFY(QFileInfo::exists(server_->file(QStringLiteral("PHONES.GDB"))));
    QVERIFY(!QFileInfo::exists(f.home.file(QStringLiteral("DEMO.GDB"))));
    QVERIFY(QFileInfo::exists(f.home.file(QStringLiteral("Install.log"))));

    // A menu table, an account and its grant, written by another program.
    QString error;
    QStringList ddl;
    for (const QStringList& statement : schema::menuTableStatements(QStringLiteral("SHOP")))
        ddl << statement.join(QLatin1Char('\n')) + QLatin1Char(';');
    QVERIFY2(f.isql(ddl.join('\n') + "\nCOMMIT;\n", &error), qPrintable(error));
    QVERIFY2(f.isql("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (1, 'SHOP');\n"
                     "INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (1, 1, 0, 'M+', 'Root');\n"
                     "INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (2, 2, 1, 'M+', 'Tea');\n"
                     "INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (3, 2, 1, 'T+', 'Cake');\n"
                     "INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS, TC_SETDODATK) "
                     "VALUES ('alice', 'al', 'pw', '<DT>SHOP</DT>');\n"
                     "COMMIT;\n",
                     &error),
             qPrintable(error));

    QVERIFY(!f.open().has_value());
    f.state.databaseOpen = true;
    QVERIFY(f.phone.control.start(ServerControl::Confirm::Skip));

    // Logins are written through the server and isql-fb sees them.
    MessagingPhone alice1(f.clientPhone(QStringLiteral("127.0.0.2"), QStringLiteral("al")));
    MessagingPhone alice2(f.clientPhone(QStringLiteral("127.0.0.3"), QStringLiteral("al")));
    QVERIFY(alice1 && alice2);
    QVERIFY(f.isqlOutput("SELECT AC_IP FROM ACTIVCONNECT;").contains(QStringLiteral("127.0.0.3")));

    // Browsing.
    QCOMPARE(alice1.ask(QStringLiteral("<ReadListDostupTable>")),
             QStringLiteral("<#1>SHOP</#1><ReadListDostupTable_Ok><KilTable>1</KilTable>"));
    QCOMPARE(alice1.ask(QStringLiteral("<OpenTableClient>SHOP</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));
    alice1.client().send(QStringLiteral("<ReadMenu>"));
    const auto list = alice1.client().waitForReply();
    QVERIFY(list);
    QCOMPARE(menuName(*list, 1), QStringLiteral("Tea"));
    QCOMPARE(menuName(*list, 2), QStringLiteral("Cake"));

    // Another program renames an item while the phone browses: the next
    // list shows the new name.
    QVERIFY(f.isql("UPDATE SHOP SET TM_NAME = 'Coffee' WHERE TM_X = 2;\nCOMMIT;\n"));
    alice1.client().send(QStringLiteral("<ReadMenu>"));
    const auto renamed = alice1.client().waitForReply();
    QVERIFY(renamed);
    QCOMPARE(menuName(*renamed, 1), QStringLiteral("Coffee"));
    QCOMPARE(menuName(*renamed, 2), QStringLiteral("Cake"));

    // A phone's group message travels back by the event push, over the
    // server's auxiliary port, to the other phone of the account.
    alice1.send(QStringLiteral("<CreateMsgForCLIENT>hello</CreateMsgForCLIENT><ClientIP>ALL</ClientIP>"));
    QTRY_COMPARE(alice2.pushed().size(), 1);
    QVERIFY(f.isqlOutput("SELECT CHAT_TEXT FROM CHAT WHERE CHAT_NP = 1;").contains(QStringLiteral("hello")));

    // A row that isql-fb writes is pushed as well.
    QVERIFY(f.isql("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT) "
                    "SELECT MAX(CHAT_NP) + 1, 'ADMIN', 'ALL', 'alice', "
                    "'<Msg><Text>from isql</Text></Msg>' FROM CHAT;\nCOMMIT;\n"));
    QTRY_COMPARE(alice2.pushed().size(), 2);
    QCOMPARE(alice2.pushedTexts().last(), QStringLiteral("<Msg><Text>from isql</Text></Msg>"));
    QTRY_VERIFY(alice1.pushedTexts().contains(QStringLiteral("<Msg><Text>from isql</Text></Msg>")));

    // Stop: the sessions end, ACTIVCONNECT is empty for everyone.
    f.phone.control.stopForExit();
    QCOMPARE(f.isqlOutput("SELECT COUNT(*) FROM ACTIVCONNECT;").simplified().split(' ').last(), QStringLiteral("0"));
}

void TestFirebirdServer::serverLostWhilePhonesAreConnectedThenBack()
{
    ScriptedDialogs dialogs;
    const QString name = QStringLiteral("LOST.GDB");
    RemoteFixture f(*server_, name);
    QCOMPARE(f.created.outcome, CreationOutcome::Created);
    QVERIFY(f.isql("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS, TC_SETDODATK) "
                   "VALUES ('bob', 'bo', 'pw', '<DT>TABLEMAIN</DT>');\n"
                   "INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (1, 1, 0, 'M+', 'Root');\n"
                   "INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (2, 2, 1, 'T+', 'Tea');\n"
                   "COMMIT;\n"));
    QVERIFY(!f.open().has_value());
    f.state.databaseOpen = true;
    f.phone.control.databaseWatch().setRetryDelays(200, 1000);
    QVERIFY(f.phone.control.start(ServerControl::Confirm::Skip));
    MessagingPhone bob(f.clientPhone(QStringLiteral("127.0.0.4"), QStringLiteral("bo")));
    QVERIFY(bob);
    QCOMPARE(bob.ask(QStringLiteral("<OpenTableClient>TABLEMAIN</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));
    bob.client().send(QStringLiteral("<ReadMenu>"));
    const auto before = bob.client().waitForReply();
    QVERIFY(before);
    QCOMPARE(menuName(*before, 1), QStringLiteral("Tea"));

    QSignalSpy lost(&f.phone.control, &ServerControl::databaseLost);
    QSignalSpy back(&f.phone.control, &ServerControl::databaseBack);
    f.phone.control.Timer1Timer();
    QCOMPARE(lost.size(), 0);
    QVERIFY(f.phone.control.notReady().isEmpty());

    // The database server stops: bob's comment fails, so bob is
    // disconnected before anything else is answered, and the loss is
    // reported once.
    server_->stop();
    bob.client().send(QStringLiteral("<CreateCommentMenu>lost</CreateCommentMenu><Poz>2</Poz>"));
    bob.client().send(QStringLiteral("<GetListPersonalMSG>"));
    QVERIFY(bob.client().waitForDisconnected());
    QVERIFY(bob.answers().isEmpty());
    QCOMPARE(lost.size(), 1);
    QVERIFY(!f.state.databaseOpen);
    QVERIFY(!f.data.connected());
    QVERIFY(f.phone.control.notReady().startsWith(QStringLiteral("no connection with the database for ")));
    f.phone.control.Timer1Timer();
    QCOMPARE(lost.size(), 1);
    QVERIFY(dialogs.messages.isEmpty());
    // A login meanwhile is refused and its connection closed.
    auto refused = std::make_unique<phone::PhoneClient>();
    refused->setLocalAddress(QHostAddress(QStringLiteral("127.0.0.6")));
    QVERIFY(refused->connectTo(QStringLiteral("127.0.0.1"), f.port()) && refused->waitForLoginRequest());
    refused->loginClient(QStringLiteral("bo"), QStringLiteral("pw"), 240, 320);
    const auto refusal = refused->waitForReply();
    QVERIFY(refusal && refusal->text == QLatin1String("<ERROR>"));
    QVERIFY(refused->waitForDisconnected());

    // Back: the watch attaches again by itself; bob's old row goes, a new
    // login is served, browsing and events work again.
    const QString why = server_->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QTRY_COMPARE_WITH_TIMEOUT(back.size(), 1, 10000);
    QVERIFY(f.state.databaseOpen);
    QVERIFY(f.data.IBEvents1.registered());
    QVERIFY(f.phone.control.notReady().isEmpty());
    QVERIFY(f.reported(QStringLiteral(" The connection with the database is back after ")));
    QVERIFY(!f.isqlOutput("SELECT AC_IP FROM ACTIVCONNECT;").contains(QStringLiteral("127.0.0.4")));
    QCOMPARE(f.isqlNumber("SELECT COUNT(*) FROM ZHURNAL;"), 0);
    MessagingPhone again(f.clientPhone(QStringLiteral("127.0.0.5"), QStringLiteral("bo")));
    QVERIFY(again);
    QVERIFY(f.isqlOutput("SELECT AC_IP FROM ACTIVCONNECT;").contains(QStringLiteral("127.0.0.5")));
    QCOMPARE(again.ask(QStringLiteral("<OpenTableClient>TABLEMAIN</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));
    QVERIFY(f.isql("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT) "
                   "SELECT COALESCE(MAX(CHAT_NP), 0) + 1, 'ADMIN', 'ALL', 'bob', '<Msg><Text>back</Text></Msg>' "
                   "FROM CHAT;\n"
                   "COMMIT;\n"));
    QTRY_COMPARE(again.pushedTexts(), QStringList{QStringLiteral("<Msg><Text>back</Text></Msg>")});
    f.phone.control.stopForExit();
}

void TestFirebirdServer::downAtStart()
{
    RemoteFixture f(*server_, QStringLiteral("DOWN.GDB"));
    QCOMPARE(f.created.outcome, CreationOutcome::Created);
    server_->stop();
    // The file is right here, but the string names a server: it is never
    // opened embedded behind the server's back.
    const auto failure = f.open();
    const QString error = f.data.lastOpenError();
    const bool connected = f.data.connected();
    const QString why = server_->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(failure.has_value());
    QCOMPARE(*failure, TDANI::openFailureMessage());
    QVERIFY2(error.contains(QStringLiteral("network request"), Qt::CaseInsensitive), qPrintable(error));
    QVERIFY(!connected);
}

void TestFirebirdServer::wrongPasswordAndMissingPath_data()
{
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("serverText");
    QTest::newRow("wrong password") << true << QString() << "password";
    QTest::newRow("missing file") << false << "NOSUCH.GDB" << "I/O error";
    QTest::newRow("missing folder") << false << "no/such/folder/DEMO.GDB" << "I/O error";
}

void TestFirebirdServer::wrongPasswordAndMissingPath()
{
    QFETCH(bool, wrongPassword);
    QFETCH(QString, path);
    QFETCH(QString, serverText);
    const QString name = QStringLiteral("BAD.GDB");
    RemoteFixture f(*server_, name);
    QVERIFY(f.created.outcome != CreationOutcome::Failed);
    if (wrongPassword)
        f.state.settings.passBase += QStringLiteral("x");
    if (!path.isEmpty())
        f.state.settings.database = server_->hostPortPath(path);
    const auto failure = f.open();
    QVERIFY(failure.has_value());
    QCOMPARE(*failure, TDANI::openFailureMessage());
    QVERIFY2(f.data.lastOpenError().contains(serverText, Qt::CaseInsensitive), qPrintable(f.data.lastOpenError()));
    QVERIFY(!f.data.connected());
    if (!path.isEmpty())
        QVERIFY(!QFileInfo::exists(server_->file(path)));
}

void TestFirebirdServer::eventsOfAnotherProgram()
{
    RemoteFixture f(*server_, QStringLiteral("EVENTS.GDB"));
    QCOMPARE(f.created.outcome, CreationOutcome::Created);
    QVERIFY(f.isql("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('alice', 'al', 'pw');\nCOMMIT;\n"));
    QVERIFY(f.serve());
    MessagingPhone alice(f.clientPhone(QStringLiteral("127.0.0.2"), QStringLiteral("al")));
    QVERIFY(alice);

    // The login's events come and go; then, at rest, nothing at all.
    const EventListener& listener = f.data.IBEvents1;
    QTRY_VERIFY(listener.postedCount(QStringLiteral("EV_InsertACTIVCONNECT")) >= 1);
    QTest::qWait(500);
    const quint64 requestsBefore = listener.requestsQueued();
    const quint64 callbacks = listener.callbacksReceived();
    QTest::qWait(3000);
    QCOMPARE(listener.requestsQueued(), requestsBefore);
    QCOMPARE(listener.callbacksReceived(), callbacks);
    QVERIFY(listener.registered());

    // Every commit of another program pushed once, in order.
    constexpr int kCommits = 50;
    QString error;
    QVERIFY2(f.isql(chatInserts(kCommits, QStringLiteral("alice"), QStringLiteral("note")), &error),
             qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(alice.pushed().size(), kCommits, 20000);
    QTest::qWait(1000);
    QCOMPARE(alice.pushed().size(), kCommits);  // each one once, in order
    for (int i = 0; i < kCommits; ++i)
        QCOMPARE(alice.pushedTexts().at(i), QStringLiteral("<Msg><Text>note %1</Text></Msg>").arg(i + 1));

    // One request for each batch of notifications, and no more once quiet.
    const quint64 batches = listener.requestsQueued() - requestsBefore;
    qInfo("%d commits came in %llu batches", kCommits, batches);
    QVERIFY(batches >= 1 && batches <= quint64(kCommits));
    QTest::qWait(1500);
    QCOMPARE(listener.requestsQueued() - requestsBefore, batches);
    f.phone.control.stopForExit();
}

void TestFirebirdServer::concurrentWritersLoseNothing()
{
    RemoteFixture f(*server_, QStringLiteral("WRITERS.GDB"));
    QCOMPARE(f.created.outcome, CreationOutcome::Created);
    f.state.settings.maxClientText = QStringLiteral("30");
    // The phones write as fast as the server takes it.
    f.state.settings.writeRateText = QStringLiteral("0");
    QVERIFY(f.isql("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('alice', 'al', 'pw');\nCOMMIT;\n"));
    QVERIFY(f.serve());
    constexpr int kPhones = 20;
    constexpr int kEach = 20;
    constexpr int kOther = 100;
    std::vector<std::unique_ptr<phone::PhoneClient>> phones;
    for (int i = 0; i < kPhones; ++i) {
        phones.push_back(f.clientPhone(QStringLiteral("127.0.0.%1").arg(10 + i), QStringLiteral("al")));
        QVERIFY(phones.back());
    }

    // Another Pelmora writes both tables while every phone sends its
    // messages and comments.
    OtherWriter other(f.server.hostPortPath(f.name), f.server.password(), kOther);
    other.start();
    for (int j = 1; j <= kEach; ++j) {
        for (int i = 0; i < kPhones; ++i) {
            phones[i]->send(QStringLiteral("<CreateMsgForADMIN>phone %1 message %2</CreateMsgForADMIN>").arg(i).arg(j));
            phones[i]->send(QStringLiteral("<CreateCommentMsg>phone %1 comment %2</CreateCommentMsg><Poz>%2</Poz>")
                                .arg(i)
                                .arg(j));
        }
    }
    QVERIFY(QTest::qWaitFor([&] { return other.isFinished(); }, 180000));
    QVERIFY2(other.error.isEmpty(), qPrintable(other.error));
    // Every command of the phones has run, or one has failed.
    const auto done = [&] {
        return f.failedCommands() > 0 ||
            f.isqlNumber("SELECT (SELECT COUNT(*) FROM CHAT WHERE CHAT_NAMECLIENT = 'alice') + "
                         "(SELECT COUNT(*) FROM ZHURNAL WHERE TZ_NAMECLIENT = 'alice') FROM RDB$DATABASE;") ==
            2 * kPhones * kEach;
    };
    QVERIFY(QTest::qWaitFor(done, 120000));
    QCOMPARE(f.failedCommands(), 0);
    // Both writers' rows, numbered 1 ... N without a gap, no sentinel left.
    const qint64 chats = kPhones * kEach + kOther;
    QCOMPARE(f.isqlNumber("SELECT COUNT(*) FROM CHAT;"), chats);
    QCOMPARE(f.isqlNumber("SELECT MAX(CHAT_NP) FROM CHAT;"), chats);
    QCOMPARE(f.isqlNumber("SELECT COUNT(*) FROM ZHURNAL;"), chats);
    QCOMPARE(f.isqlNumber("SELECT MAX(TZ_NUMBER) FROM ZHURNAL;"), chats);
    QCOMPARE(f.isqlNumber("SELECT COUNT(*) FROM CHAT WHERE CHAT_NP = 0;"), qint64(0));
    f.phone.control.stopForExit();
}

void TestFirebirdServer::rowHeldByAnotherWriter()
{
    RemoteFixture f(*server_, QStringLiteral("HELD.GDB"));
    QCOMPARE(f.created.outcome, CreationOutcome::Created);
    QVERIFY(f.isql("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('alice', 'al', 'pw');\n"
                   "INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('bob', 'bo', 'pw');\nCOMMIT;\n"));
    QVERIFY(f.serve());
    MessagingPhone alice(f.clientPhone(QStringLiteral("127.0.0.2"), QStringLiteral("al")));
    MessagingPhone bob(f.clientPhone(QStringLiteral("127.0.0.3"), QStringLiteral("bo")));
    QVERIFY(alice && bob);

    // Another writer inserts the CHAT sentinel and keeps its transaction
    // open: alice's message waits for the row, then fails like any failed
    // command, and nothing else is held up after that.
    fb::Attachment holder;
    holder.attach(f.server.hostPortPath(f.name), QStringLiteral("SYSDBA"), f.server.password());
    fb::Transaction holding(holder);
    holding.execute(schema::sentinelInsert(schema::SentinelTable::Chat));
    QElapsedTimer clock;
    clock.start();
    alice.send(QStringLiteral("<CreateMsgForADMIN>while held</CreateMsgForADMIN>"));
    QTRY_COMPARE_WITH_TIMEOUT(f.failedCommands(), 1, 20000);
    qInfo("the command failed after %lld ms", clock.elapsed());
    QCOMPARE(bob.ask(QStringLiteral("<ReadListDostupTable>")), QStringLiteral("<ReadListDostupTable_No>"));
    bob.send(QStringLiteral("<CreateCommentMsg>meanwhile</CreateCommentMsg><Poz>1</Poz>"));
    QTRY_COMPARE(f.isqlNumber("SELECT COUNT(*) FROM ZHURNAL WHERE TZ_KOMENT = 'meanwhile';"), qint64(1));

    // The writer is done: the next message goes through.
    holding.rollback();
    alice.send(QStringLiteral("<CreateMsgForADMIN>after</CreateMsgForADMIN>"));
    QTRY_COMPARE(f.isqlNumber("SELECT COUNT(*) FROM CHAT WHERE CHAT_TEXT CONTAINING 'after';"), qint64(1));
    QCOMPARE(f.isqlNumber("SELECT COUNT(*) FROM CHAT WHERE CHAT_TEXT CONTAINING 'while held';"), qint64(0));
    QCOMPARE(f.failedCommands(), 1);
    holder.detach();
    f.phone.control.stopForExit();
}

void TestFirebirdServer::browsingFromMemoryFollowsOtherPrograms()
{
    RemoteFixture f(*server_, QStringLiteral("MEMORY.GDB"));
    QCOMPARE(f.created.outcome, CreationOutcome::Created);
    // Tables, rows and an account written by another program on an old
    // database: no change trigger anywhere. One table has a name of 30
    // characters (made without its indexes, whose names would not fit).
    const QString longName = QStringLiteral("LONG_NAME_OF_THIRTY_CHARACTERS");
    QCOMPARE(longName.size(), 30);
    QString error;
    QVERIFY2(f.isql(menuTableScript(QStringLiteral("SHOP")) +
                        schema::menuTableStatements(longName).first().join(QLatin1Char('\n')) + ";\nCOMMIT;\n",
                    &error),
             qPrintable(error));
    QVERIFY2(f.isql("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (1, 'SHOP');\n"
                    "INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (2, '" + longName + "');\n"
                    "INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (1, 1, 0, 'M+', 'Root');\n"
                    "INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) "
                    "VALUES (2, 2, 1, 'T+', 'Tea', 'Green');\n"
                    "INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (3, 2, 1, 'T+', 'Cake');\n"
                    "INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS, TC_SETDODATK) "
                    "VALUES ('alice', 'al', 'pw', '<DT>SHOP</DT><DT>LATE</DT>');\nCOMMIT;\n",
                    &error),
             qPrintable(error));
    const QString countTriggers =
        QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME STARTING WITH 'CHANGE';");
    QCOMPARE(f.isqlNumber(countTriggers), qint64(0));

    // The start gives every menu table its trigger, and says so.
    QVERIFY(f.serve());
    for (const QString& table : {QStringLiteral("TABLEMAIN"), QStringLiteral("TABLETEXT"),
                                 QStringLiteral("LIST_MAINTABLE"), QStringLiteral("SHOP"), longName})
        QVERIFY2(f.reported(QStringLiteral("The change trigger was added to the table [") + table + QLatin1Char(']')),
                 qPrintable(table));
    QCOMPARE(f.isqlNumber(countTriggers), qint64(5));
    QVERIFY(menuwatch::isWatched(f.data.RIZNE, longName));
    QVERIFY(schema::menuChangeTriggerName(longName).size() <= 31);

    MessagingPhone alice(f.clientPhone(QStringLiteral("127.0.0.2"), QStringLiteral("al")));
    QVERIFY(alice);
    QCOMPARE(alice.ask(QStringLiteral("<OpenTableClient>SHOP</OpenTableClient>")), QStringLiteral("<OpenTableClient_Ok>"));
    const auto list = [&alice] {
        alice.client().send(QStringLiteral("<ReadMenu>"));
        return alice.client().waitForReply();
    };
    const auto detail = [&alice](int x) {
        alice.client().send(QStringLiteral("<ReadMenu_Detail>%1</ReadMenu_Detail>").arg(x));
        const auto reply = alice.client().waitForReply();
        return reply ? reply->field(QStringLiteral("P1")) : QStringLiteral("(no reply)");
    };
    auto first = list();
    QVERIFY(first);
    QCOMPARE(menuName(*first, 1), QStringLiteral("Tea"));

    // From memory: the phone's requests read nothing from the database.
    const qint64 attachmentId =
        f.data.RIZNE.select({QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")}).rows[0][0].toLongLong();
    const auto reads = [&] {
        return f.isqlNumber(QStringLiteral("SELECT SUM(R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS) "
                                           "FROM MON$ATTACHMENTS A JOIN MON$RECORD_STATS R "
                                           "ON R.MON$STAT_ID = A.MON$STAT_ID WHERE A.MON$ATTACHMENT_ID = %1;")
                                .arg(attachmentId));
    };
    QTest::qWait(300);  // the login's events are handled
    const qint64 readsBefore = reads();
    for (int i = 0; i < 10; ++i) {
        QVERIFY(list());
        QCOMPARE(detail(2), QStringLiteral("Green"));
    }
    QCOMPARE(reads(), readsBefore);

    // Every commit of another program shows on the very next request.
    QVERIFY(f.isql("UPDATE SHOP SET TM_NAME = 'Coffee' WHERE TM_X = 2;\nCOMMIT;\n"));
    auto renamed = list();
    QVERIFY(renamed);
    QCOMPARE(menuName(*renamed, 1), QStringLiteral("Coffee"));
    QVERIFY(f.isql("UPDATE SHOP SET TM_PATH = 'Sweet' WHERE TM_X = 3;\nCOMMIT;\n"));
    QCOMPARE(detail(3), QStringLiteral("Sweet"));
    QVERIFY(f.isql("INSERT INTO TABLETEXT (TT_NP, TT_NMAIN, TT_NAMETABLE, TT_TEXT) VALUES (1, 3, 'SHOP', ' and fresh');\n"
                   "COMMIT;\n"));
    QCOMPARE(detail(3), QStringLiteral("Sweet and fresh"));

    // A table another program makes later has no trigger: it is read from
    // the database for every request, and is exact all the same.
    QVERIFY(f.isql(menuTableScript(QStringLiteral("LATE"))));
    QVERIFY(f.isql("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (3, 'LATE');\n"
                   "INSERT INTO LATE (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (1, 1, 0, 'M+', 'Root');\n"
                   "INSERT INTO LATE (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (2, 2, 1, 'T+', 'Soup');\n"
                   "COMMIT;\n"));
    QCOMPARE(alice.ask(QStringLiteral("<OpenTableClient>LATE</OpenTableClient>")), QStringLiteral("<OpenTableClient_Ok>"));
    auto soup = list();
    QVERIFY(soup);
    QCOMPARE(menuName(*soup, 1), QStringLiteral("Soup"));
    const qint64 lateReads = reads();
    QVERIFY(list());
    QVERIFY(reads() > lateReads);
    QVERIFY(f.isql("UPDATE LATE SET TM_NAME = 'Stew' WHERE TM_X = 2;\nCOMMIT;\n"));
    auto stew = list();
    QVERIFY(stew);
    QCOMPARE(menuName(*stew, 1), QStringLiteral("Stew"));
    f.phone.control.stopForExit();
}

void TestFirebirdServer::headlessServerStopsAtOnceAfterManyEvents()
{
    RemoteFixture f(*server_, QStringLiteral("HEADLESS.GDB"));
    QCOMPARE(f.created.outcome, CreationOutcome::Created);
    ProfileFile(f.home.file(QStringLiteral("SET.INI")))
        .writeString(QStringLiteral("MAINSET"), QStringLiteral("PASSADMIN"), kAdminPass);

    QProcess headless;
    QString out;
    connect(&headless, &QProcess::readyReadStandardOutput, this,
            [&] { out += QString::fromLocal8Bit(headless.readAllStandardOutput()); });
    headless.setProcessChannelMode(QProcess::SeparateChannels);
    headless.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"),
                   {QStringLiteral("--headless"), QStringLiteral("--home"), f.home.path()});
    QVERIFY(headless.waitForStarted());
    QVERIFY2(QTest::qWaitFor([&] { return out.contains(QStringLiteral(" Launch server")); }, 60000),
             qPrintable(out + QString::fromLocal8Bit(headless.readAllStandardError())));

    // A thousand transactions of another program, each posting an event.
    QString error;
    QVERIFY2(f.isql(chatInserts(1000, QStringLiteral("nobody"), QStringLiteral("event")), &error), qPrintable(error));
    QTest::qWait(1000);

    QElapsedTimer clock;
    clock.start();
    headless.terminate();
    QVERIFY(headless.waitForFinished(30000));
    const qint64 stopped = clock.elapsed();
    qInfo("stopped %lld ms after SIGTERM", stopped);
    QCOMPARE(headless.exitStatus(), QProcess::NormalExit);
    QCOMPARE(headless.exitCode(), 0);
    // Not a measure of speed: a listener that queues request after request
    // keeps the server busy for seconds after thousands of events.
    QVERIFY2(stopped < 2000, qPrintable(QString::number(stopped)));
}

QTEST_MAIN(TestFirebirdServer)
#include "test_firebirdserver.moc"
