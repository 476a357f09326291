// The phone port behind a load balancer: the PROXY protocol header
// (versions 1 and 2) read from the balancers listed in PROXYFROM, the
// phone's own address taken from it, and every wrong header, missing
// header or header from anyone else closing its connection with a report
// line (a balancer's LOCAL health check quietly).
#include "ScriptedDialogs.h"
#include "ServerFixture.h"

#include "platform/Tags.h"
#include "server/TcpTransport.h"

#include <QtEndian>

using namespace pelmora;
using namespace pelmora::test;

namespace {

QByteArray v2Header(quint8 versionCommand, quint8 family, const QByteArray& addresses)
{
    QByteArray header("\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0A", 12);
    header.append(char(versionCommand));
    header.append(char(family));
    header.append(char(addresses.size() >> 8));
    header.append(char(addresses.size() & 0xFF));
    return header + addresses;
}

// TCP over IPv4 from `source` to 10.0.0.1, ports 40000 and 25000.
QByteArray v2Proxy(const QString& source)
{
    QByteArray addresses(12, '\0');
    qToBigEndian(QHostAddress(source).toIPv4Address(), addresses.data());
    qToBigEndian(QHostAddress(QStringLiteral("10.0.0.1")).toIPv4Address(), addresses.data() + 4);
    qToBigEndian(quint16(40000), addresses.data() + 8);
    qToBigEndian(quint16(25000), addresses.data() + 10);
    return v2Header(0x21, 0x11, addresses);
}

QByteArray v1Proxy(const QString& source)
{
    return "PROXY TCP4 " + source.toLatin1() + " 10.0.0.1 40000 25000\r\n";
}

const QString kWrongHeader = QStringLiteral("its PROXY protocol header is wrong");
const QString kNotListed = QStringLiteral("A PROXY protocol header from an address not in PROXYFROM");

class ProxyFixture : public ServerFixture {
public:
    ProxyFixture()
    {
        state.settings.proxyFromText = QStringLiteral(" 127.0.0.9 , 127.0.0.1");
        run(QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('shop', 'sh', 'pw')"));
    }

    // A connection from `from` that sends `header` first.
    std::unique_ptr<phone::PhoneClient> through(const QByteArray& header, const QString& from = kLocal1)
    {
        auto client = std::make_unique<phone::PhoneClient>();
        client->setLocalAddress(QHostAddress(from));
        if (!client->connectTo(QStringLiteral("127.0.0.1"), port()))
            return nullptr;
        if (!header.isEmpty())
            client->sendBytes(header);
        return client;
    }
    // Logs in and returns the <MyIP> the server told; empty when the login
    // was not answered.
    static QString myIp(phone::PhoneClient& client)
    {
        if (!client.waitForLoginRequest())
            return QString();
        client.loginClient(QStringLiteral("sh"), QStringLiteral("pw"), 240, 320);
        const auto reply = client.waitForReply();
        return reply ? ExtractTag(reply->text, u"<MyIP>", u"</MyIP>") : QString();
    }
    int linesWith(const QString& text) const
    {
        int n = 0;
        for (const QString& line : state.report.lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
};

}  // namespace

class TestProxy : public QObject {
    Q_OBJECT

private slots:
    void balancerNamesThePhone();
    void wrongHeadersFromTheBalancer_data();
    void wrongHeadersFromTheBalancer();
    void balancerHealthCheckIsQuiet();
    void headerFromAnotherAddress();
    void listThatIsNotAddresses();
};

void TestProxy::balancerNamesThePhone()
{
    ProxyFixture f;
    QVERIFY(f.start());
    QVERIFY(
        f.reported(QStringLiteral("Phones' own addresses are taken from the PROXY protocol of 127.0.0.9 , 127.0.0.1")));

    // Two phones behind one balancer: two sessions, each its own address.
    auto first = f.through(v2Proxy(QStringLiteral("192.0.2.10")));
    auto second = f.through(v1Proxy(QStringLiteral("192.0.2.11")));
    QVERIFY(first && second);
    QCOMPARE(ProxyFixture::myIp(*first), QStringLiteral("192.0.2.10"));
    QCOMPARE(ProxyFixture::myIp(*second), QStringLiteral("192.0.2.11"));
    QVERIFY(f.waitForSessions(2));
    QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(*) FROM ACTIVCONNECT WHERE AC_IP IN ('192.0.2.10', '192.0.2.11')"))
                 .toInt(),
             2);

    // A header sent in pieces, the phone's first command right behind it.
    auto third = f.through(QByteArray());
    QVERIFY(third);
    const QByteArray header = v2Proxy(QStringLiteral("192.0.2.12"));
    third->sendBytes(header.left(5));
    QTest::qWait(50);
    third->sendBytes(header.mid(5));
    QCOMPARE(ProxyFixture::myIp(*third), QStringLiteral("192.0.2.12"));

    // The same phone again through the balancer replaces its session.
    auto again = f.through(v2Proxy(QStringLiteral("192.0.2.10")));
    QVERIFY(again);
    QCOMPARE(ProxyFixture::myIp(*again), QStringLiteral("192.0.2.10"));
    QVERIFY(first->waitForDisconnected());
    QVERIFY(f.waitForSessions(3));
    QCOMPARE(f.linesWith(kWrongHeader), 0);
}

void TestProxy::wrongHeadersFromTheBalancer_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("why");
    QTest::newRow("no header, a phone's message") << QByteArray("PExvZ2luQ0xJRU5UPg==@") << "no PROXY protocol header";
    QTest::newRow("malformed v1") << QByteArray("PROXY TCP4 192.0.2.7 10.0.0.1\r\n") << "malformed version 1";
    QTest::newRow("v1 too long") << QByteArray("PROXY TCP4 ") + QByteArray(200, '7') << "longer than 107";
    QTest::newRow("v2 too long") << v2Header(0x21, 0x11, QByteArray(2000, '\1')) << "more than";
    QTest::newRow("v2 TCP6 source") << v2Header(0x21, 0x21, QByteArray(36, '\1')) << "IPv6 source";
    QTest::newRow("silence") << QByteArray() << "no complete header within 3 s";
    QTest::newRow("a part, then silence")
        << v2Proxy(QStringLiteral("192.0.2.7")).left(20) << "no complete header within 3 s";
}

void TestProxy::wrongHeadersFromTheBalancer()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, why);
    ProxyFixture f;
    QVERIFY(f.start());
    auto client = f.through(header);
    QVERIFY(client);
    QVERIFY(client->waitForDisconnected(proxy::kHeaderMs + 3000));
    QTRY_COMPARE(f.linesWith(kWrongHeader), 1);
    QVERIFY2(f.reported(QStringLiteral(" 127.0.0.1 A connection of the load balancer is closed")),
             qPrintable(f.state.report.lines().join('\n')));
    QVERIFY2(f.reported(why), qPrintable(f.state.report.lines().join('\n')));
    // Nothing reached the session server.
    QCOMPARE(f.phone.server.CountSessions(), 0);
    QVERIFY(!f.reported(QStringLiteral("The client tries to connect.")));
}

void TestProxy::balancerHealthCheckIsQuiet()
{
    ProxyFixture f;
    QVERIFY(f.start());
    for (const QByteArray& probe : {v2Header(0x20, 0x00, {}), QByteArray("PROXY UNKNOWN\r\n"), QByteArray()}) {
        auto client = f.through(probe);
        QVERIFY(client);
        if (probe.isEmpty())
            client->disconnectFromServer();  // a plain TCP check: connect, go
        else
            QVERIFY(client->waitForDisconnected());
    }
    // A real phone after them is served: the checks left nothing behind.
    auto phone = f.through(v2Proxy(QStringLiteral("192.0.2.20")));
    QVERIFY(phone);
    QCOMPARE(ProxyFixture::myIp(*phone), QStringLiteral("192.0.2.20"));
    QCOMPARE(f.linesWith(kWrongHeader), 0);
    QCOMPARE(f.phone.server.CountSessions(), 1);
}

void TestProxy::headerFromAnotherAddress()
{
    ProxyFixture f;
    QVERIFY(f.start());
    // A phone that connects directly is served with its own address ...
    auto direct = f.through(QByteArray(), kLocal2);
    QVERIFY(direct);
    QCOMPARE(ProxyFixture::myIp(*direct), kLocal2);

    // ... and one that claims another's address is closed.
    auto forger = f.through(QByteArray(), kLocal3);
    QVERIFY(forger && forger->waitForLoginRequest());
    forger->sendBytes(v1Proxy(QStringLiteral("192.0.2.30")));
    QVERIFY(forger->waitForDisconnected());
    QTRY_COMPARE(f.linesWith(kNotListed), 1);
    QVERIFY(f.reported(QStringLiteral(" 127.0.0.3 A PROXY protocol header")));
    QVERIFY(f.waitForSessions(1));
    QCOMPARE(f.phone.server.FindSlot(QStringLiteral("192.0.2.30")), SlotTable::kNone);

    // A flood of them is one line a second, with the count.
    for (int i = 0; i < 3; ++i) {
        auto more = f.through(QByteArray(), kLocal4);
        QVERIFY(more && more->waitForLoginRequest());
        more->sendBytes(v2Proxy(QStringLiteral("192.0.2.31")));
        QVERIFY(more->waitForDisconnected());
    }
    QTest::qWait(1100);
    auto last = f.through(QByteArray(), kLocal4);
    QVERIFY(last && last->waitForLoginRequest());
    last->sendBytes(v2Proxy(QStringLiteral("192.0.2.31")));
    QVERIFY(last->waitForDisconnected());
    QTRY_COMPARE(f.linesWith(kNotListed), 2);
    QVERIFY(f.reported(QStringLiteral("(3 more since the last report)")));
}

void TestProxy::listThatIsNotAddresses()
{
    ScriptedDialogs dialogs;
    ProxyFixture f;
    f.state.settings.proxyFromText = QStringLiteral("127.0.0.1, balancer.example");
    QVERIFY(!f.start());
    QCOMPARE(
        dialogs.messages,
        QStringList{QStringLiteral("PROXYFROM in SET.INI lists [balancer.example], which is not an IPv4 address")});
    QVERIFY(!f.phone.server.isListening());
}

QTEST_MAIN(TestProxy)
#include "test_proxy.moc"
