// Several phone servers on one database kept by a real Firebird server
// (the test's private one): each owns the ACTIVCONNECT rows it writes, its
// start, stop and failed start leave the others' rows, an address that
// moves from one server to another keeps one session, personal messages
// and the mobile administrator reach phones of every server, two servers
// writing at once lose nothing, a killed server's rows go after the lease,
// and a real HAProxy in front of two servers gives every phone its own
// address.
#include "ClusterFixture.h"
#include "MessagingPhone.h"
#include "ScriptedDialogs.h"
#include "ShippedHaproxy.h"

#include "TestPaths.h"

#include "platform/ProfileFile.h"
#include "platform/Tags.h"
#include "server/Cluster.h"
#include "server/SessionServer.h"

#include <QRegularExpression>

#include <csignal>

using namespace pelmora;
using namespace pelmora::test;

class TestCluster : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void eachServerTouchesOnlyItsOwnRows();
    void addressMovesFromOneServerToAnother();
    void personalMessageToAPhoneOfAnotherServer();
    void administratorReachesEveryServer();
    void twoServersWritingAtOnceLoseNothing();
    void killedServerRowsGoAfterTheLease();
    void haproxyInFrontOfTwoServers();

private:
    // Numbers and texts through isql-fb on `database`.
    qint64 number(const QString& database, const QString& sql);
    QString text(const QString& database, const QString& sql);
    void accounts(const QString& database);

    std::unique_ptr<PrivateFirebirdServer> server_;
};

void TestCluster::initTestCase()
{
    PELMORA_REQUIRE_PRIVATE_SERVER();
    server_ = std::make_unique<PrivateFirebirdServer>();
    const QString why = server_->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestCluster::cleanupTestCase()
{
    server_.reset();
}

qint64 TestCluster::number(const QString& database, const QString& sql)
{
    const std::optional<QString> out = server_->isql(database, sql);
    bool ok = false;
    const qint64 value = out ? out->simplified().split(QLatin1Char(' ')).last().toLongLong(&ok) : -1;
    return ok ? value : -1;
}

QString TestCluster::text(const QString& database, const QString& sql)
{
    return server_->isql(database, sql).value_or(QString());
}

void TestCluster::accounts(const QString& database)
{
    QString error;
    QVERIFY2(
        server_->isql(database,
                      "INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('alice', 'al', 'pw');\nINSERT "
                      "INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('bob', 'bo', 'pw');\nINSERT INTO CLIENT "
                      "(TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('carol', 'ca', 'pw');\nCOMMIT;\n",
                      &error),
        qPrintable(error));
}

void TestCluster::eachServerTouchesOnlyItsOwnRows()
{
    ScriptedDialogs dialogs;
    const QString db = QStringLiteral("OWN.GDB");
    Instance a(*server_, db, QStringLiteral("A"));
    QCOMPARE(a.created.outcome, CreationOutcome::Created);
    accounts(db);
    QVERIFY(a.serve());
    auto alice = a.clientPhone(QStringLiteral("127.0.0.2"), QStringLiteral("al"));
    QVERIFY(alice);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_IP = '127.0.0.2' AND AC_SERVER = 'A';"), 1);

    // B starts, serves a phone and stops: A's row stays.
    {
        Instance b(*server_, db, QStringLiteral("B"));
        QCOMPARE(b.created.outcome, CreationOutcome::DatabaseExists);
        QVERIFY(b.serve());
        auto bob = b.clientPhone(QStringLiteral("127.0.0.3"), QStringLiteral("bo"));
        QVERIFY(bob);
        QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_IP <> '^none';"), 2);
        b.phone.control.stop(ServerControl::Confirm::Skip);
        QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'A';"), 1);
        QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'B';"), 0);
        QCOMPARE(number(db, "SELECT COUNT(*) FROM SERVERBEAT WHERE SB_NAME = 'B';"), 0);
    }

    // C cannot open its port (A's): nothing of the table is touched, and
    // the name C is free again.
    {
        Instance c(*server_, db, QStringLiteral("C"));
        c.state.settings.portText = QString::number(a.port());
        QVERIFY(!c.serve());
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'A';"), 1);
        QCOMPARE(number(db, "SELECT COUNT(*) FROM SERVERBEAT WHERE SB_NAME = 'C';"), 0);
    }

    // A second server named A refuses to start, with one clear message,
    // and touches nothing.
    {
        Instance twin(*server_, db, QStringLiteral("A"));
        // A's attachment is there: waiting longer changes nothing.
        twin.phone.server.cluster().setClaimWaitSeconds(1);
        QVERIFY(!twin.serve());
        QCOMPARE(dialogs.messages.size(), 2);
        QVERIFY2(
            dialogs.messages.last().startsWith(QStringLiteral("Another server named [A] is running on this database")),
            qPrintable(dialogs.messages.last()));
        QVERIFY(!twin.phone.server.isListening());
        QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'A';"), 1);
    }
    // A's phone is still served and its tick renews A's heartbeat.
    QCOMPARE(MessagingPhone(std::move(alice)).ask(QStringLiteral("<GetListPersonalMSG>")),
             QStringLiteral("<CleanPersonalMSG>"));
    a.phone.control.Timer1Timer();
    QVERIFY(
        number(db, "SELECT DATEDIFF(SECOND FROM SB_BEAT TO CURRENT_TIMESTAMP) FROM SERVERBEAT WHERE SB_NAME = 'A';") <=
        1);

    // A's own stop empties what is A's.
    a.phone.control.stopForExit();
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT;"), 0);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM SERVERBEAT;"), 0);
}

void TestCluster::addressMovesFromOneServerToAnother()
{
    const QString db = QStringLiteral("MOVE.GDB");
    Instance a(*server_, db, QStringLiteral("A"));
    Instance b(*server_, db, QStringLiteral("B"));
    accounts(db);
    QVERIFY(a.serve() && b.serve());

    auto onA = a.clientPhone(QStringLiteral("127.0.0.5"), QStringLiteral("al"));
    QVERIFY(onA);
    // The same address logs in on B (the phone reconnected through the
    // balancer to the other server): A's session goes, one row remains.
    auto onB = b.clientPhone(QStringLiteral("127.0.0.5"), QStringLiteral("bo"));
    QVERIFY(onB);
    QVERIFY(onA->waitForDisconnected(kWaitMs));
    QTRY_COMPARE(a.phone.server.CountSessions(), 0);
    QCOMPARE(text(db, "SELECT AC_SERVER, AC_NAMECLIENT FROM ACTIVCONNECT WHERE AC_IP = '127.0.0.5';")
                 .simplified()
                 .split(QLatin1Char(' '))
                 .mid(4),
             (QStringList{QStringLiteral("B"), QStringLiteral("bob")}));
    // alice's last exit was written when her session was taken over.
    QVERIFY(
        !text(db, "SELECT TC_OLDVHID FROM CLIENT WHERE TC_NAMECLIENT = 'alice';").contains(QLatin1String("<null>")));
    QVERIFY(text(db, "SELECT TC_OLDVHID FROM CLIENT WHERE TC_NAMECLIENT = 'bob';").contains(QLatin1String("<null>")));
    QVERIFY(b.reported(QStringLiteral("127.0.0.5 The address was connected to the server [A]")));

    // B's phone leaves: B's row goes and bob's exit is written.
    onB->disconnectFromServer();
    QTRY_COMPARE(b.phone.server.CountSessions(), 0);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_IP = '127.0.0.5';"), 0);
    QVERIFY(!text(db, "SELECT TC_OLDVHID FROM CLIENT WHERE TC_NAMECLIENT = 'bob';").contains(QLatin1String("<null>")));

    // And back to A: A writes its row again.
    auto again = a.clientPhone(QStringLiteral("127.0.0.5"), QStringLiteral("ca"));
    QVERIFY(again);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_IP = '127.0.0.5' AND AC_SERVER = 'A';"), 1);
    a.phone.control.stopForExit();
    b.phone.control.stopForExit();
}

void TestCluster::personalMessageToAPhoneOfAnotherServer()
{
    const QString db = QStringLiteral("MESSAGE.GDB");
    Instance a(*server_, db, QStringLiteral("A"));
    Instance b(*server_, db, QStringLiteral("B"));
    accounts(db);
    QVERIFY(a.serve() && b.serve());
    MessagingPhone alice(a.clientPhone(QStringLiteral("127.0.0.6"), QStringLiteral("al")));
    MessagingPhone bob(b.clientPhone(QStringLiteral("127.0.0.7"), QStringLiteral("bo")));
    QVERIFY(alice && bob);

    alice.send(QStringLiteral("<CreateMsgForCLIENT>hello bob</CreateMsgForCLIENT><ClientIP>127.0.0.7</ClientIP>"));
    QTRY_COMPARE_WITH_TIMEOUT(bob.pushed().size(), 1, kWaitMs);
    QVERIFY(bob.pushedTexts().first().contains(QLatin1String("<Text>hello bob</Text>")));
    QVERIFY(bob.pushedTexts().first().contains(QLatin1String("<SenderIP>127.0.0.6</SenderIP>")));
    QCOMPARE(text(db, "SELECT CHAT_FORCLIENT FROM CHAT WHERE CHAT_IP = '127.0.0.7';").simplified().split(' ').last(),
             QStringLiteral("bob"));
    // The sender is told nothing is missing; B pushed it, A did not.
    QTest::qWait(300);
    QCOMPARE(alice.pushed().size(), 0);
    QVERIFY(b.reported(QStringLiteral(" Sending a message to an active client 127.0.0.7")));
    QVERIFY(!a.reported(QStringLiteral(" Sending a message to an active client")));

    // A phone that is on no server still gets the notice.
    alice.send(QStringLiteral("<CreateMsgForCLIENT>anyone?</CreateMsgForCLIENT><ClientIP>127.0.0.99</ClientIP>"));
    QTRY_COMPARE_WITH_TIMEOUT(alice.pushed().size(), 1, kWaitMs);
    QVERIFY(alice.pushedTexts().first().contains(QLatin1String("Client with the specified IP is not found")));
    a.phone.control.stopForExit();
    b.phone.control.stopForExit();
}

void TestCluster::administratorReachesEveryServer()
{
    const QString db = QStringLiteral("ADMIN.GDB");
    Instance a(*server_, db, QStringLiteral("A"));
    Instance b(*server_, db, QStringLiteral("B"));
    accounts(db);
    QVERIFY(a.serve() && b.serve());
    auto admin = a.adminPhone(QStringLiteral("127.0.0.8"));
    auto alice = a.clientPhone(QStringLiteral("127.0.0.9"), QStringLiteral("al"));
    auto bob = b.clientPhone(QStringLiteral("127.0.0.10"), QStringLiteral("bo"));
    auto carol = b.clientPhone(QStringLiteral("127.0.0.11"), QStringLiteral("ca"));
    auto bob2 = b.clientPhone(QStringLiteral("127.0.0.12"), QStringLiteral("bo"));
    QVERIFY(admin && alice && bob && carol && bob2);

    // Both lists show every server's phones, each with its server.
    const QString list = ServerFixture::ask(*admin, QStringLiteral("<ListClientADMIN>"));
    QVERIFY2(list.startsWith(QLatin1String("<ListClientADMIN_Ok><#1>Name:[alice] DataClose:[")), qPrintable(list));
    QVERIFY2(list.contains(QLatin1String("] Server:[A]</#1><IP#1>127.0.0.9</IP#1>")), qPrintable(list));
    QVERIFY2(list.contains(QRegularExpression(QStringLiteral("<#2>Name:\\[bob\\] DataClose:\\[[^\\]]+\\] Traffic "
                                                             "OUT:\\[\\] Server:\\[B\\]</#2><IP#2>127.0.0.10</IP#2>"))),
             qPrintable(list));
    QVERIFY(list.contains(QLatin1String("<IP#3>127.0.0.11</IP#3>")));
    QVERIFY(list.endsWith(QLatin1String("<KilClientList>4</KilClientList>")));
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<ListClientGroupADMIN>")),
             QStringLiteral("<ListClientGroupADMIN_Ok><Name#1>alice</Name#1><Name#2>bob</Name#2><Name#3>carol</"
                            "Name#3><KilClientGroupList>3</KilClientGroupList>"));

    // Closing a phone of B from A.
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<CloseIPClientADMIN>127.0.0.11</CloseIPClientADMIN>")),
             QStringLiteral("<CloseIPClientADMIN_Ok>"));
    QVERIFY(carol->waitForDisconnected(kWaitMs));
    QVERIFY(
        b.reported(QStringLiteral("127.0.0.11 closure of the chosen client (the administrator on the server [A])")));
    // Closing an account's phones on both servers.
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<CloseIPGroupClientADMIN>bob</CloseIPGroupClientADMIN>")),
             QStringLiteral("<CloseIPGroupClientADMIN_Ok>"));
    QVERIFY(bob->waitForDisconnected(kWaitMs) && bob2->waitForDisconnected(kWaitMs));
    QTRY_COMPARE(b.phone.server.CountSessions(), 0);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'B';"), 0);

    // Switching logins off reaches B: its phones go, its logins are refused.
    auto dave = b.clientPhone(QStringLiteral("127.0.0.13"), QStringLiteral("ca"));
    QVERIFY(dave);
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<ChangeStatusAccessADMIN>")),
             QStringLiteral("<ChangeStatusAccessADMIN_Ok>"));
    QVERIFY(dave->waitForDisconnected(kWaitMs));
    QVERIFY(alice->waitForDisconnected(kWaitMs));
    QVERIFY(!b.phone.server.accessOpen());
    auto refused = b.connectPhone(QStringLiteral("127.0.0.14"));
    QVERIFY(refused);
    refused->loginClient(QStringLiteral("ca"), QStringLiteral("pw"), 240, 320);
    QCOMPARE(ServerFixture::replyText(*refused), QStringLiteral("<ERROR>"));
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<ChangeStatusAccessADMIN>")),
             QStringLiteral("<ChangeStatusAccessADMIN_Ok>"));
    QTRY_VERIFY(b.phone.server.accessOpen());

    // Closing every client connection reaches B too; the administrator stays.
    auto erin = b.clientPhone(QStringLiteral("127.0.0.15"), QStringLiteral("ca"));
    QVERIFY(erin);
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<OverloadConnectADMIN>")),
             QStringLiteral("<Reply_OverloadConnectADMIN_Ok>"));
    QVERIFY(erin->waitForDisconnected(kWaitMs));
    QVERIFY(admin->isConnected());
    a.phone.control.stopForExit();
    b.phone.control.stopForExit();
}

void TestCluster::twoServersWritingAtOnceLoseNothing()
{
    const QString db = QStringLiteral("WRITERS.GDB");
    {
        Instance maker(*server_, db, QStringLiteral("maker"));
        QCOMPARE(maker.created.outcome, CreationOutcome::Created);
    }
    accounts(db);
    HeadlessInstance one(*server_, db, QStringLiteral("one"));
    HeadlessInstance two(*server_, db, QStringLiteral("two"));
    QVERIFY2(one.start(), qPrintable(one.run->out + one.run->err));
    QVERIFY2(two.start(), qPrintable(two.run->out + two.run->err));

    constexpr int kPhones = 10;
    constexpr int kEach = 20;
    std::vector<std::unique_ptr<phone::PhoneClient>> phones;
    for (int i = 0; i < kPhones; ++i) {
        phones.push_back(one.clientPhone(QStringLiteral("127.0.1.%1").arg(i + 1), QStringLiteral("al")));
        phones.push_back(two.clientPhone(QStringLiteral("127.0.2.%1").arg(i + 1), QStringLiteral("bo")));
        QVERIFY(phones[phones.size() - 2] && phones.back());
    }
    for (int j = 1; j <= kEach; ++j) {
        for (size_t i = 0; i < phones.size(); ++i) {
            phones[i]->send(QStringLiteral("<CreateMsgForADMIN>phone %1 message %2</CreateMsgForADMIN>").arg(i).arg(j));
            phones[i]->send(
                QStringLiteral("<CreateCommentMsg>phone %1 comment %2</CreateCommentMsg><Poz>%2</Poz>").arg(i).arg(j));
        }
    }
    const qint64 expected = 2 * kPhones * kEach;
    const QString failed = SessionServer::commandFailedText();
    const auto done = [&] {
        return one.run->out.contains(failed) || two.run->out.contains(failed) ||
               number(db, "SELECT (SELECT COUNT(*) FROM CHAT) + (SELECT COUNT(*) FROM ZHURNAL) FROM RDB$DATABASE;") ==
                   2 * expected;
    };
    QVERIFY(QTest::qWaitFor(done, 120000));
    QVERIFY2(!one.run->out.contains(failed), qPrintable(one.run->out.right(2000)));
    QVERIFY2(!two.run->out.contains(failed), qPrintable(two.run->out.right(2000)));
    QCOMPARE(number(db, "SELECT COUNT(*) FROM CHAT;"), expected);
    QCOMPARE(number(db, "SELECT COUNT(DISTINCT CHAT_NP) FROM CHAT;"), expected);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ZHURNAL;"), expected);
    QCOMPARE(number(db, "SELECT MAX(TZ_NUMBER) FROM ZHURNAL;"), expected);
    // Every phone's row, with a number of its own.
    QCOMPARE(number(db, "SELECT COUNT(DISTINCT AC_NUMBER) FROM ACTIVCONNECT WHERE AC_SERVER IS NOT NULL;"),
             qint64(2 * kPhones));

    // SIGTERM to one: only its rows go.
    one.run->process.terminate();
    QVERIFY(one.run->waitForExit());
    QCOMPARE(one.run->process.exitCode(), 0);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'one';"), 0);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'two';"), qint64(kPhones));
}

void TestCluster::killedServerRowsGoAfterTheLease()
{
    const QString db = QStringLiteral("KILLED.GDB");
    Instance a(*server_, db, QStringLiteral("A"));
    accounts(db);
    QVERIFY(a.serve());
    // The lease as the survivor counts it, short for the test.
    a.phone.server.cluster().setLeaseSeconds(3);

    HeadlessInstance k(*server_, db, QStringLiteral("K"));
    QVERIFY2(k.start(), qPrintable(k.run->out + k.run->err));
    auto bob = k.clientPhone(QStringLiteral("127.0.0.20"), QStringLiteral("bo"));
    auto carol = k.clientPhone(QStringLiteral("127.0.0.21"), QStringLiteral("ca"));
    QVERIFY(bob && carol);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'K';"), 2);

    ::kill(static_cast<pid_t>(k.run->process.processId()), SIGKILL);
    QVERIFY(k.run->waitForExit());
    // Within the lease the rows stay (K might only be slow) ...
    a.phone.control.Timer1Timer();
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'K';"), 2);
    // ... after it, A's tick removes them and writes the clients' exits.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            a.phone.control.Timer1Timer();
            return a.reported(
                QStringLiteral("The server [K] has given no heartbeat for over 3 s: its 2 connections are removed"));
        }(),
        20000);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'K';"), 0);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM SERVERBEAT WHERE SB_NAME = 'K';"), 0);
    QVERIFY(
        !text(db, "SELECT TC_OLDVHID FROM CLIENT WHERE TC_NAMECLIENT = 'carol';").contains(QLatin1String("<null>")));

    // The phones come back through A.
    auto back = a.clientPhone(QStringLiteral("127.0.0.20"), QStringLiteral("bo"));
    QVERIFY(back);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_IP = '127.0.0.20' AND AC_SERVER = 'A';"), 1);

    // K killed and started again at once gets its name back: its old
    // attachment is gone from the database server.
    QVERIFY(k.start());
    auto dave = k.clientPhone(QStringLiteral("127.0.0.22"), QStringLiteral("ca"));
    QVERIFY(dave);
    ::kill(static_cast<pid_t>(k.run->process.processId()), SIGKILL);
    QVERIFY(k.run->waitForExit());
    QVERIFY2(k.start(), qPrintable(k.run->out + k.run->err));
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'K';"), 0);
    k.run->process.terminate();
    QVERIFY(k.run->waitForExit());
    a.phone.control.stopForExit();
}

void TestCluster::haproxyInFrontOfTwoServers()
{
    PELMORA_REQUIRE_HAPROXY();
    const QString db = QStringLiteral("BALANCED.GDB");
    Instance a(*server_, db, QStringLiteral("A"));
    Instance b(*server_, db, QStringLiteral("B"));
    accounts(db);
    a.state.settings.proxyFromText = QStringLiteral("127.0.0.1");
    b.state.settings.proxyFromText = QStringLiteral("127.0.0.1");
    // The balancer checks each server's readiness on its web port.
    a.state.settings.webPortText = QString::number(freePort());
    b.state.settings.webPortText = QString::number(freePort());
    QVERIFY(a.serve() && b.serve());

    // The shipped configuration, on this test's ports.
    const quint16 front = freePort();
    ShippedHaproxy balancer;
    const QString why = balancer.start({front,
                                        0,
                                        {a.port(), b.port()},
                                        {quint16(a.state.settings.webPortText.toUInt()),
                                         quint16(b.state.settings.webPortText.toUInt())}});
    QVERIFY2(why.isEmpty(), qPrintable(why));
    // Let the health checks see both servers up.
    QTest::qWait(1000);

    // Phones of four addresses through the one balancer.
    std::vector<std::unique_ptr<phone::PhoneClient>> phones;
    for (int i = 0; i < 4; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(31 + i);
        QString myIp;
        phones.push_back(loggedIn(connected(address, front), QStringLiteral("al"), &myIp));
        QVERIFY(phones.back());
        QCOMPARE(myIp, address);
    }
    // Four sessions, spread over both servers, each under its own address.
    QCOMPARE(a.phone.server.CountSessions() + b.phone.server.CountSessions(), 4);
    QVERIFY(a.phone.server.CountSessions() >= 1 && b.phone.server.CountSessions() >= 1);
    QCOMPARE(number(db, "SELECT COUNT(DISTINCT AC_IP) FROM ACTIVCONNECT WHERE AC_IP LIKE '127.0.0.3_';"), 4);
    // The health checks came and went without a line.
    QVERIFY(!a.reported(QStringLiteral("PROXY protocol header is wrong")));
    QVERIFY(!b.reported(QStringLiteral("PROXY protocol header is wrong")));

    // A phone that reconnects keeps one session, wherever it lands.
    phones[0]->disconnectFromServer();
    QTRY_COMPARE(a.phone.server.CountSessions() + b.phone.server.CountSessions(), 3);
    // The old connection stays open on the phone's side: the server that
    // holds it closes it (the same server at its accept, the other one
    // when the login tells it).
    for (int round = 0; round < 2; ++round) {
        auto client = loggedIn(connected(QStringLiteral("127.0.0.32"), front), QStringLiteral("al"));
        QVERIFY(client);
        QVERIFY(phones[1]->waitForDisconnected(kWaitMs));
        phones[1] = std::move(client);
        QTRY_COMPARE(a.phone.server.CountSessions() + b.phone.server.CountSessions(), 3);
    }
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_IP = '127.0.0.32';"), 1);

    // The balancer restarted: every phone's connection ends on both sides,
    // the servers close the sessions, and the phones come back.
    balancer.stop();
    for (auto& client : phones) {
        if (client)
            QVERIFY(client->waitForDisconnected(kWaitMs));
    }
    QTRY_COMPARE(a.phone.server.CountSessions() + b.phone.server.CountSessions(), 0);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_IP LIKE '127.0.0.3_';"), 0);
    const QString again = balancer.restart();
    QVERIFY2(again.isEmpty(), qPrintable(again));
    std::unique_ptr<phone::PhoneClient> back;
    QVERIFY(QTest::qWaitFor(
        [&] {
            back = std::make_unique<phone::PhoneClient>();
            back->setLocalAddress(QHostAddress(QStringLiteral("127.0.0.33")));
            return back->connectTo(QStringLiteral("127.0.0.1"), front, 200) && back->waitForLoginRequest(2000);
        },
        kWaitMs));
    QString myIp;
    QVERIFY(loggedIn(std::move(back), QStringLiteral("al"), &myIp));
    QCOMPARE(myIp, QStringLiteral("127.0.0.33"));

    balancer.stop();
    a.phone.control.stopForExit();
    b.phone.control.stopForExit();
}

QTEST_MAIN(TestCluster)
#include "test_cluster.moc"
