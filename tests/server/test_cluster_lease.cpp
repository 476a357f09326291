// Servers sharing a database on the tests' private Firebird server, where
// one is held up beyond its lease or started again: a server that finds it
// overran its lease closes its client sessions and writes none of their
// rows back (whether a login or its tick finds it out, and whether another
// server took it for dead meanwhile), so the phones that moved to another
// server keep their sessions there; and the switch of client logins is
// kept in the database, for every server and across a restart.
#include "ClusterFixture.h"

#include "server/Cluster.h"
#include "server/SessionServer.h"

#include <QTimer>

#include <csignal>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The client's login refused with "<ERROR>" by the server at `port`.
bool loginRefused(const QString& address, quint16 port, const QString& login)
{
    auto client = connected(address, port);
    if (!client)
        return false;
    client->loginClient(login, QStringLiteral("pw"), 240, 320);
    return ServerFixture::replyText(*client) == QLatin1String("<ERROR>");
}

}  // namespace

class TestClusterLease : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void heldUpServerFencesItself();
    void stoppedInstanceTakesBackNoRow();
    void loginSwitchIsKeptInTheDatabase();

private:
    qint64 number(const QString& database, const QString& sql) { return isqlNumber(*server_, database, sql); }
    void accounts(const QString& database);

    std::unique_ptr<PrivateFirebirdServer> server_;
};

void TestClusterLease::initTestCase()
{
    PELMORA_REQUIRE_PRIVATE_SERVER();
    server_ = std::make_unique<PrivateFirebirdServer>();
    const QString why = server_->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestClusterLease::cleanupTestCase()
{
    server_.reset();
}

void TestClusterLease::accounts(const QString& database)
{
    QString error;
    QVERIFY2(server_->isql(database,
                           "INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('alice', 'al', 'pw');\n"
                           "INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('bob', 'bo', 'pw');\n"
                           "COMMIT;\n",
                           &error),
             qPrintable(error));
}

void TestClusterLease::heldUpServerFencesItself()
{
    // Nobody else on the database: the server's own clock tells it that it
    // went longer than the lease without renewing its heartbeat.
    const QString db = QStringLiteral("HELDUP.GDB");
    Instance a(*server_, db, QStringLiteral("A"));
    accounts(db);
    QVERIFY(a.serve());
    auto alice = a.clientPhone(QStringLiteral("127.0.0.2"), QStringLiteral("al"));
    auto bob = a.connectPhone(QStringLiteral("127.0.0.3"));
    QVERIFY(alice && bob);
    a.phone.server.cluster().setLeaseSeconds(2);
    a.phone.control.Timer1Timer();
    QVERIFY(!a.phone.server.cluster().overran());

    // Held up: no tick for longer than the lease. The next login finds it
    // out before it writes a row; every client session goes.
    QTest::qWait(2500);
    QVERIFY(a.phone.server.cluster().overran());
    bob->loginClient(QStringLiteral("bo"), QStringLiteral("pw"), 240, 320);
    QVERIFY(bob->waitForDisconnected(kWaitMs));
    QVERIFY(alice->waitForDisconnected(kWaitMs));
    QVERIFY(bob->takeReplies().isEmpty());
    QVERIFY(a.reported(QStringLiteral(" This server was held up beyond its lease of 2 s: its 2 client sessions are "
                                      "closed and their phones log in again; none of its rows is written back")));
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT;"), 0);
    // It serves on under its renewed heartbeat: the phones log in again.
    QVERIFY(a.phone.server.isListening());
    auto again = a.clientPhone(QStringLiteral("127.0.0.3"), QStringLiteral("bo"));
    QVERIFY(again);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_IP = '127.0.0.3' AND AC_SERVER = 'A';"), 1);

    // Found out by the tick instead.
    QTest::qWait(2500);
    QCOMPARE(a.phone.server.CountSessions(), 1);
    a.phone.control.Timer1Timer();
    QVERIFY(again->waitForDisconnected(kWaitMs));
    QTRY_COMPARE(a.phone.server.CountSessions(), 0);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT;"), 0);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM SERVERBEAT WHERE SB_NAME = 'A';"), 1);
    QVERIFY(!a.phone.server.cluster().overran());
    a.phone.control.stopForExit();
}

void TestClusterLease::stoppedInstanceTakesBackNoRow()
{
    const QString db = QStringLiteral("STOPPED.GDB");
    Instance a(*server_, db, QStringLiteral("A"));
    accounts(db);
    QVERIFY(a.serve());

    HeadlessInstance k(*server_, db, QStringLiteral("K"));
    QVERIFY2(k.start(), qPrintable(k.run->out + k.run->err));
    auto alice = k.clientPhone(QStringLiteral("127.0.0.40"), QStringLiteral("al"));
    auto bob = k.clientPhone(QStringLiteral("127.0.0.41"), QStringLiteral("bo"));
    // A phone whose login reaches K while K is stopped.
    auto late = connected(QStringLiteral("127.0.0.42"), k.port);
    QVERIFY(alice && bob && late);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'K';"), 2);

    const pid_t pid = static_cast<pid_t>(k.run->process.processId());
    QCOMPARE(::kill(pid, SIGSTOP), 0);
    late->loginClient(QStringLiteral("al"), QStringLiteral("pw"), 240, 320);
    // From now on A ticks as a server does, and takes a server without a
    // heartbeat for 3 s for dead (K's own lease stays 30 s): A removes
    // K's rows once that has run out ...
    a.phone.server.cluster().setLeaseSeconds(3);
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { a.phone.control.Timer1Timer(); });
    ticks.start(250);
    QTRY_VERIFY_WITH_TIMEOUT(a.reported(QStringLiteral("The server [K] has given no heartbeat for over 3 s")), 20000);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'K';"), 0);
    // ... and the phones, which got no answer from K, log in on A.
    std::vector<std::unique_ptr<phone::PhoneClient>> moved;
    for (const char* address : {"127.0.0.40", "127.0.0.41", "127.0.0.42"}) {
        moved.push_back(a.clientPhone(QString::fromLatin1(address), QStringLiteral("al")));
        QVERIFY(moved.back());
    }
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'A';"), 3);
    // Back to the lease of every server (longer than K's 5-s tick).
    a.phone.server.cluster().setLeaseSeconds(Cluster::kLeaseSeconds);

    // K goes on: it finds its heartbeat taken, closes its sessions and
    // writes nothing back; the login that waited is not answered.
    QCOMPARE(::kill(pid, SIGCONT), 0);
    QVERIFY(alice->waitForDisconnected(kWaitMs));
    QVERIFY(bob->waitForDisconnected(kWaitMs));
    QVERIFY(late->waitForDisconnected(kWaitMs));
    QVERIFY(late->takeReplies().isEmpty());
    QVERIFY2(k.run->waitForOutput(QStringLiteral("This server was held up beyond its lease of 30 s")),
             qPrintable(k.run->out.right(3000)));
    // A's sessions are untouched: no command to close them, every phone
    // still connected and answered, every row still A's.
    QTest::qWait(1000);
    QCOMPARE(a.phone.server.CountSessions(), 3);
    for (auto& phone : moved) {
        QVERIFY(phone->isConnected());
        QCOMPARE(ServerFixture::ask(*phone, QStringLiteral("<GetListPersonalMSG>")),
                 QStringLiteral("<CleanPersonalMSG>"));
    }
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'A';"), 3);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'K';"), 0);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM SERVERCOMMAND;"), 0);
    QVERIFY(!a.reported(QStringLiteral("The client logged in on the server [K]")));
    QVERIFY(!k.run->out.contains(QStringLiteral("The address was connected to the server [A]")));

    // K serves on under its name: a phone logs in there as usual.
    auto again = k.clientPhone(QStringLiteral("127.0.0.43"), QStringLiteral("bo"));
    QVERIFY(again);
    QCOMPARE(number(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_SERVER = 'K';"), 1);
    k.run->process.terminate();
    QVERIFY(k.run->waitForExit());
    QCOMPARE(k.run->process.exitCode(), 0);
    ticks.stop();
    a.phone.control.stopForExit();
}

void TestClusterLease::loginSwitchIsKeptInTheDatabase()
{
    const QString db = QStringLiteral("SWITCH.GDB");
    Instance a(*server_, db, QStringLiteral("A"));
    accounts(db);
    // A database made before the switch was kept gets it, logins open.
    QCOMPARE(number(db, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'CLIENTACCESS';"), 0);
    Instance b(*server_, db, QStringLiteral("B"));
    QVERIFY(a.serve() && b.serve());
    QCOMPARE(number(db, "SELECT CA_OPEN FROM CLIENTACCESS;"), 1);
    // Each work report names its server at the start.
    QVERIFY(a.reported(QStringLiteral(" This server's name on the database: [A] (SERVERNAME)")));

    auto admin = a.adminPhone(QStringLiteral("127.0.0.50"));
    QVERIFY(admin);
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<ChangeStatusAccessADMIN>")),
             QStringLiteral("<ChangeStatusAccessADMIN_Ok>"));
    QCOMPARE(number(db, "SELECT CA_OPEN FROM CLIENTACCESS;"), 0);
    QTRY_VERIFY(!b.phone.server.accessOpen());

    // B started again keeps logins off, and so does a server that starts
    // now, which says so in its report.
    b.phone.control.stop(ServerControl::Confirm::Skip);
    QVERIFY(b.serve());
    QVERIFY(!b.phone.server.accessOpen());
    QVERIFY(loginRefused(QStringLiteral("127.0.0.51"), b.port(), QStringLiteral("al")));
    HeadlessInstance c(*server_, db, QStringLiteral("C"));
    QVERIFY2(c.start(), qPrintable(c.run->out + c.run->err));
    QVERIFY(c.run->out.contains(QStringLiteral(" Client logins are switched off (the mobile administrator switches "
                                               "them on)")));
    QVERIFY(loginRefused(QStringLiteral("127.0.0.52"), c.port, QStringLiteral("al")));

    // Switched on from A: every server follows, C through the command
    // event.
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<ChangeStatusAccessADMIN>")),
             QStringLiteral("<ChangeStatusAccessADMIN_Ok>"));
    QCOMPARE(number(db, "SELECT CA_OPEN FROM CLIENTACCESS;"), 1);
    QTRY_VERIFY(b.phone.server.accessOpen());
    std::unique_ptr<phone::PhoneClient> onC;
    QVERIFY(QTest::qWaitFor(
        [&] {
            onC = c.clientPhone(QStringLiteral("127.0.0.53"), QStringLiteral("al"));
            return onC != nullptr;
        },
        kWaitMs));
    QVERIFY(b.clientPhone(QStringLiteral("127.0.0.54"), QStringLiteral("bo")));

    // An administrator on B asking for the state sees the row's.
    auto adminB = b.adminPhone(QStringLiteral("127.0.0.55"));
    QVERIFY(adminB);
    QCOMPARE(ServerFixture::ask(*adminB, QStringLiteral("<StatusAccessADMIN>")),
             QStringLiteral("StatusAccessADMIN_Ok"));
    c.run->process.terminate();
    QVERIFY(c.run->waitForExit());
    a.phone.control.stopForExit();
    b.phone.control.stopForExit();
}

QTEST_MAIN(TestClusterLease)
#include "test_cluster_lease.moc"
