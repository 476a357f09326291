// `pelmora --headless` on a database of a private Firebird server that goes
// away under it: phones that write while the server is stopped for 10 s
// lose no write they saw acknowledged, the readiness check fails within
// seconds and passes again once the server is back, logins and the push
// work again without touching the process; a database that never comes
// back (or is not there at the start) ends the process with a failure
// after DBWAIT; and a real HAProxy with the shipped configuration takes an
// instance whose database is gone out of rotation and puts it back.
#include "FreePort.h"
#include "HeadlessRun.h"
#include "HttpExchange.h"
#include "PhoneClient.h"
#include "PrivateFirebirdServer.h"
#include "ShippedHaproxy.h"
#include "TestPaths.h"

#include "platform/ProfileFile.h"
#include "store/Creation.h"
#include "store/DataModule.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>


using namespace pelmora;
using namespace pelmora::test;

namespace {

constexpr int kWaitMs = 10000;

// The web port of an instance, asked with a short wait.
HttpAnswer webGet(quint16 port, const QByteArray& path)
{
    return httpGet(port, path, "Connection: close\r\n", 3000);
}

// A program folder for `pelmora --headless` with its database on `server`
// (created through it, with the accounts alice "al" and bob "bo", password
// "pw") and its own phone and web ports.
class Instance {
public:
    Instance(PrivateFirebirdServer& server, const QString& database, const QString& name, int dbWait)
        : port(freePort()), webPort(freePort())
    {
        CreationFields fields;
        fields.passBase = server.password();
        fields.port = QString::number(port);
        TDANI data;
        created = createInitialDatabase(data, fields, dir.path() + QLatin1Char('/'), true,
                                        server.hostPortPath(database))
                      .outcome == CreationOutcome::Created;
        data.disconnectDatabase();
        ProfileFile ini(dir.filePath(QStringLiteral("SET.INI")));
        ini.writeString(QStringLiteral("BASESET"), QStringLiteral("database"), server.hostPortPath(database));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("50"));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QString::number(webPort));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("SERVERNAME"), name);
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("DBWAIT"), QString::number(dbWait));
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PROXYFROM"), QStringLiteral("127.0.0.1"));
        accounts = server.isql(database,
                               "INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('alice', 'al', 'pw');\n"
                               "INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('bob', 'bo', 'pw');\n"
                               "COMMIT;\n")
                       .has_value();
    }

    void start() { run = std::make_unique<HeadlessRun>(dir.path()); }
    bool serves() { return run->waitForOutput(QStringLiteral("Launch server"), HeadlessRun::kStartMs); }
    int count(const QString& text) const { return static_cast<int>(run->out.count(text)); }

    QTemporaryDir dir;
    quint16 port;
    quint16 webPort;
    bool created = false;
    bool accounts = false;
    std::unique_ptr<HeadlessRun> run;
};

// A phone of `address` logged in as `login` on `port`; nullptr when it was
// refused or got no answer.
std::unique_ptr<phone::PhoneClient> loggedIn(const QString& address, quint16 port, const QString& login)
{
    auto client = std::make_unique<phone::PhoneClient>();
    client->setLocalAddress(QHostAddress(address));
    if (!client->connectTo(QStringLiteral("127.0.0.1"), port, 1000) || !client->waitForLoginRequest(2000))
        return nullptr;
    client->loginClient(login, QStringLiteral("pw"), 240, 320);
    const auto reply = client->waitForReply(3000);
    return reply && reply->text.startsWith(QLatin1String("<OpenCLIENT>")) ? std::move(client) : nullptr;
}

// A phone that writes comments, each followed by a request: a comment
// counts as acknowledged when the request after it is answered.
struct Writer {
    QString address;
    std::unique_ptr<phone::PhoneClient> client;
    int next = 0;
    QList<phone::Reply> pushed;

    // One comment and its request; true when it was acknowledged.
    bool write(quint16 port, QSet<QString>& acknowledged)
    {
        if (!client || !client->isConnected()) {
            client = loggedIn(address, port, QStringLiteral("al"));
            if (!client)
                return false;
        }
        const QString text = QStringLiteral("%1 w%2").arg(address).arg(++next);
        client->send(QStringLiteral("<CreateCommentMsg>") + text + QStringLiteral("</CreateCommentMsg><Poz>1</Poz>"));
        client->send(QStringLiteral("<GetListPersonalMSG>"));
        for (;;) {
            const auto reply = client->waitForReply(3000);
            if (!reply || reply->text == QLatin1String("<ERROR>")) {
                client.reset();
                return false;
            }
            // A message pushed in between is not the answer.
            if (reply->text.startsWith(QLatin1String("<Msg>"))) {
                pushed << *reply;
                continue;
            }
            acknowledged.insert(text);
            return true;
        }
    }
};

}  // namespace

class TestDatabaseLoss : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void serverStoppedUnderWritingPhones();
    void databaseThatNeverComesBack();
    void haproxyTakesTheInstanceOutOfRotation();

private:
    std::unique_ptr<PrivateFirebirdServer> server_;
};

void TestDatabaseLoss::initTestCase()
{
    PELMORA_REQUIRE_PRIVATE_SERVER();
    server_ = std::make_unique<PrivateFirebirdServer>();
    const QString why = server_->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestDatabaseLoss::cleanupTestCase()
{
    server_.reset();
}

void TestDatabaseLoss::serverStoppedUnderWritingPhones()
{
    const QString db = QStringLiteral("OUTAGE.GDB");
    Instance instance(*server_, db, QStringLiteral("solo"), 300);
    QVERIFY(instance.created && instance.accounts);
    instance.start();
    QVERIFY2(instance.serves(), qPrintable(instance.run->err));
    QCOMPARE(webGet(instance.webPort, "/healthz").status, 200);
    QCOMPARE(webGet(instance.webPort, "/readyz").body, QByteArray("ready\n"));

    std::vector<Writer> writers;
    for (int i = 0; i < 4; ++i)
        writers.push_back({QStringLiteral("127.0.0.%1").arg(41 + i), nullptr, 0, {}});
    QSet<QString> acknowledged;
    const auto round = [&] {
        bool all = true;
        for (Writer& writer : writers)
            all = writer.write(instance.port, acknowledged) && all;
        return all;
    };
    for (int i = 0; i < 5; ++i)
        QVERIFY(round());

    // The database server stops for 10 s (from the moment its process has
    // ended); the phones go on writing. The other tests get it back even
    // when this one ends early.
    struct Restart {
        PrivateFirebirdServer& server;
        ~Restart()
        {
            if (!server.running())
                server.start();
        }
    } restart{*server_};
    server_->stop();
    QElapsedTimer clock;
    clock.start();
    qint64 unready = -1;
    while (clock.elapsed() < 10000) {
        round();
        if (unready < 0 && webGet(instance.webPort, "/readyz").status == 503)
            unready = clock.elapsed();
        QTest::qWait(100);
    }
    QVERIFY2(unready >= 0 && unready <= 5000, qPrintable(QString::number(unready)));
    const HttpAnswer down = webGet(instance.webPort, "/readyz");
    QCOMPARE(down.status, 503);
    QVERIFY2(down.body.startsWith("no connection with the database for "), down.body.constData());
    QCOMPARE(static_cast<int>(down.body.count('\n')), 1);
    // Nobody logs in meanwhile: the refusal is clear and the connection ends.
    auto refused = std::make_unique<phone::PhoneClient>();
    refused->setLocalAddress(QHostAddress(QStringLiteral("127.0.0.49")));
    QVERIFY(refused->connectTo(QStringLiteral("127.0.0.1"), instance.port) && refused->waitForLoginRequest());
    refused->loginClient(QStringLiteral("bo"), QStringLiteral("pw"), 240, 320);
    const auto refusal = refused->waitForReply();
    QVERIFY(refusal);
    QCOMPARE(refusal->text, QStringLiteral("<ERROR>"));
    QVERIFY(refused->waitForDisconnected());

    // Back: ready again within 35 s, without touching the process.
    const QString why = server_->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    clock.restart();
    qint64 ready = -1;
    while (clock.elapsed() < 40000 && ready < 0) {
        round();
        if (webGet(instance.webPort, "/readyz").status == 200)
            ready = clock.elapsed();
        else
            QTest::qWait(200);
    }
    QVERIFY2(ready >= 0 && ready <= 35000, qPrintable(QString::number(ready)));
    // Every phone logs in again and writes.
    QVERIFY(QTest::qWaitFor([&] { return round(); }, kWaitMs));
    for (int i = 0; i < 3; ++i)
        QVERIFY(round());

    // The push works again: a message from another program reaches the
    // phones of alice's account.
    QVERIFY(server_->isql(db, "INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT) "
                              "SELECT COALESCE(MAX(CHAT_NP), 0) + 1, 'ADMIN', 'ALL', 'alice', "
                              "'<Msg><Text>after the outage</Text></Msg>' FROM CHAT;\nCOMMIT;\n")
                .has_value());
    for (Writer& writer : writers) {
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const phone::Reply& reply : writer.client->takeReplies())
                    writer.pushed << reply;
                return !writer.pushed.isEmpty();
            },
            kWaitMs));
        QCOMPARE(writer.pushed.last().text, QStringLiteral("<Msg><Text>after the outage</Text></Msg>"));
    }

    // No acknowledged comment is missing.
    const std::optional<QString> stored = server_->isql(db, "SELECT TZ_KOMENT FROM ZHURNAL;");
    QVERIFY(stored);
    const QSet<QString> lines = [&] {
        QSet<QString> set;
        for (const QString& line : stored->split(QLatin1Char('\n')))
            set.insert(line.trimmed());
        return set;
    }();
    QStringList missing;
    for (const QString& text : acknowledged) {
        if (!lines.contains(text))
            missing << text;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    QVERIFY(acknowledged.size() >= 4 * 9);

    // The report said each once; the sessions that ended meanwhile left no row.
    QTRY_VERIFY(instance.run->out.contains(QStringLiteral("The connection with the database is back after")));
    QCOMPARE(instance.count(QStringLiteral("NO COMMUNICATION WITH THE BASE!")), 1);
    QCOMPARE(instance.count(QStringLiteral("The connection with the database is back after")), 1);
    QCOMPARE(static_cast<int>(instance.run->err.count(QStringLiteral("NO COMMUNICATION WITH THE BASE!"))), 1);
    QTRY_COMPARE(server_->isql(db, "SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_IP <> '^none';")
                     .value_or(QString())
                     .simplified()
                     .split(QLatin1Char(' '))
                     .last(),
                 QStringLiteral("4"));

    instance.run->process.terminate();
    QVERIFY(instance.run->waitForExit());
    QCOMPARE(instance.run->process.exitCode(), 0);
}

void TestDatabaseLoss::databaseThatNeverComesBack()
{
    // A server of its own, stopped for good here.
    PrivateFirebirdServer lonely;
    QString why = lonely.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    Instance instance(lonely, QStringLiteral("GONE.GDB"), QStringLiteral("gone"), 4);
    QVERIFY(instance.created && instance.accounts);
    instance.start();
    QVERIFY2(instance.serves(), qPrintable(instance.run->err));

    lonely.stop();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(instance.run->waitForExit(30000));
    QVERIFY2(clock.elapsed() >= 3500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(instance.run->process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(instance.run->process.exitCode(), 1);
    QVERIFY2(instance.run->err.contains(QStringLiteral("NO COMMUNICATION WITH THE BASE!")),
             qPrintable(instance.run->err));
    QVERIFY2(instance.run->err.contains(QStringLiteral("The database stayed away for more than 4 s (DBWAIT)")),
             qPrintable(instance.run->err));
    QVERIFY(instance.run->out.contains(QStringLiteral("Stop server")));

    // A start that cannot reach the database tries for DBWAIT, then fails.
    clock.restart();
    instance.start();
    QVERIFY(instance.run->waitForExit(30000));
    QVERIFY2(clock.elapsed() >= 3500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(instance.run->process.exitCode(), 1);
    QVERIFY(instance.run->out.contains(QStringLiteral("The database cannot be reached, trying again for up to 4 s")));
    QVERIFY(instance.run->err.contains(TDANI::openFailureMessage().split(QLatin1Char('\r')).first()));
    QVERIFY(!instance.run->out.contains(QStringLiteral("Launch server")));

    // One whose database comes within DBWAIT serves.
    ProfileFile(instance.dir.filePath(QStringLiteral("SET.INI")))
        .writeString(QStringLiteral("MAINSET"), QStringLiteral("DBWAIT"), QStringLiteral("60"));
    instance.start();
    QVERIFY(instance.run->waitForOutput(QStringLiteral("The database cannot be reached"), kWaitMs));
    why = lonely.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(instance.serves(), qPrintable(instance.run->err));
    QVERIFY(loggedIn(QStringLiteral("127.0.0.51"), instance.port, QStringLiteral("bo")));
    instance.run->process.terminate();
    QVERIFY(instance.run->waitForExit());
    QCOMPARE(instance.run->process.exitCode(), 0);
}

void TestDatabaseLoss::haproxyTakesTheInstanceOutOfRotation()
{
    PELMORA_REQUIRE_HAPROXY();
    // a's database is on a server of its own, which goes away; b's stays.
    PrivateFirebirdServer other;
    const QString why = other.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    Instance a(other, QStringLiteral("A.GDB"), QStringLiteral("a"), 300);
    Instance b(*server_, QStringLiteral("B.GDB"), QStringLiteral("b"), 300);
    QVERIFY(a.created && a.accounts && b.created && b.accounts);
    a.start();
    b.start();
    QVERIFY2(a.serves(), qPrintable(a.run->err));
    QVERIFY2(b.serves(), qPrintable(b.run->err));

    // The shipped configuration, on this test's ports; both back ends
    // (the phones' and the app's) are the instances'.
    const quint16 front = freePort();
    ShippedHaproxy balancer;
    const QString refused = balancer.start({front, 0, {a.port, b.port}, {a.webPort, b.webPort}});
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    QVERIFY(balancer.text.contains(QStringLiteral("option httpchk GET /readyz")));
    QString seen;
    QTest::qWait(1500);
    QVERIFY2(!(seen = balancer.output()).contains(QStringLiteral(" is DOWN")), qPrintable(seen));

    // a's database goes: its check fails and the balancer takes it out.
    const int probes = a.count(QStringLiteral("The client tries to connect"));
    other.stop();
    // (The phones' back end: the app's, checked the same way, may go first.)
    QVERIFY2(QTest::qWaitFor(
                 [&] { return (seen = balancer.output()).contains(QStringLiteral("pelmora_servers/a is DOWN")); },
                 kWaitMs),
             qPrintable(seen));
    QVERIFY(!seen.contains(QStringLiteral("/b is DOWN")));
    // Every new phone lands on b.
    for (int i = 0; i < 4; ++i)
        QVERIFY(loggedIn(QStringLiteral("127.0.0.%1").arg(61 + i), front, QStringLiteral("al")));
    QCOMPARE(a.count(QStringLiteral("The client tries to connect")), probes);
    QTRY_COMPARE(b.count(QStringLiteral("Log on to the clients server")), 4);

    // Back: a reconnects by itself and the balancer puts it back.
    QVERIFY(other.start().isEmpty());
    QVERIFY2(QTest::qWaitFor(
                 [&] { return (seen = balancer.output()).contains(QStringLiteral("pelmora_servers/a is UP")); },
                 40000),
             qPrintable(seen));

    balancer.stop();
    for (Instance* instance : {&a, &b}) {
        instance->run->process.terminate();
        QVERIFY(instance->run->waitForExit());
        QCOMPARE(instance->run->process.exitCode(), 0);
    }
}

QTEST_MAIN(TestDatabaseLoss)
#include "test_databaseloss.moc"
