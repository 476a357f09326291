// What keeps the phone port open to real phones, over real loopback
// sockets: the addresses it listens on (LISTEN), TCP keep-alive on its
// connections, a flood of connections that never log in, and phones that
// write messages and comments faster than WRITERATE allows.
#include "ScriptedDialogs.h"
#include "ServerFixture.h"

#include "server/TcpTransport.h"

#include <QSignalSpy>
#include <QTcpServer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace pelmora;
using namespace pelmora::test;
using phone::PhoneClient;

namespace {

const QString kRefusedWrites = QStringLiteral(" writes messages and comments faster than WRITERATE allows");
const QString kGreetingsFull = QStringLiteral(" Connections that have not logged in hold ");

int socketOption(int fd, int level, int name)
{
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, level, name, &value, &length) != 0)
        return -1;
    return value;
}

// A started server whose clock stands still until the test moves it, with
// the account alice (login "al", password "pw").
class GuardFixture : public ServerFixture {
public:
    explicit GuardFixture(int maxClient = 10) : ServerFixture(maxClient)
    {
        addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
        phone.server.setClock([this] { return clock; });
    }
    int linesWith(const QString& text) const
    {
        int n = 0;
        for (const QString& line : state.report.lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    // A phone from `address` that connected and got the login request, and
    // has not logged in.
    std::unique_ptr<PhoneClient> greeting(const QString& address) { return connectPhone(address); }

    QDateTime clock = QDateTime::currentDateTime();
};

}  // namespace

class TestPortGuards : public QObject {
    Q_OBJECT

private slots:
    void listensOnTheListedAddressesOnly();
    void listensOnIpv6Loopback();
    void settingThatCannotBeUsedRefusesTheStart_data();
    void settingThatCannotBeUsedRefusesTheStart();
    void addressThatCannotBeOpenedLeavesNothingListening();
    void connectionsKeepAlive();
    void greetingsHoldAtMostHalfTheSlots();
    void greetingsOfBothPortsShareTheLimit();
    void writesAreLimitedPerSession_data();
    void writesAreLimitedPerSession();
    void writesComeBackAtTheRate();
};

// --- LISTEN ------------------------------------------------------------------

void TestPortGuards::listensOnTheListedAddressesOnly()
{
    GuardFixture f;
    f.state.settings.listenText = QStringLiteral("127.0.0.2, 127.0.0.3");
    QVERIFY(f.start());
    QVERIFY(f.reported(QStringLiteral(" The phone port listens on 127.0.0.2, 127.0.0.3")));

    for (const QString& address : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}) {
        PhoneClient phone;
        QVERIFY2(phone.connectTo(address, f.port()), qPrintable(address));
        QVERIFY(phone.waitForLoginRequest());
    }
    // Nothing listens on the other loopback addresses.
    PhoneClient elsewhere;
    QVERIFY(!elsewhere.connectTo(QStringLiteral("127.0.0.1"), f.port(), 1000));

    // Stopping closes every listening socket; a start listens again.
    f.phone.control.stop(ServerControl::Confirm::Skip);
    PhoneClient afterStop;
    QVERIFY(!afterStop.connectTo(QStringLiteral("127.0.0.2"), f.port(), 1000));
    QVERIFY(f.start());
    QVERIFY(afterStop.connectTo(QStringLiteral("127.0.0.3"), f.port()));
}

void TestPortGuards::listensOnIpv6Loopback()
{
    GuardFixture f;
    f.state.settings.listenText = QStringLiteral("::1, 127.0.0.1");
    QVERIFY(f.start());

    // A phone on the IPv6 loopback is this computer: its session is that
    // of 127.0.0.1, and it logs in as any phone does.
    PhoneClient six;
    QVERIFY(six.connectTo(QStringLiteral("::1"), f.port()));
    QVERIFY(six.waitForLoginRequest());
    QVERIFY(f.phone.server.FindSlot(QStringLiteral("127.0.0.1")) != SlotTable::kNone);
    six.loginClient(QStringLiteral("al"), QStringLiteral("pw"), 240, 320);
    QCOMPARE(ServerFixture::replyText(six),
             QStringLiteral("<OpenCLIENT><MyIP>127.0.0.1</MyIP>"));
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT WHERE AC_IP = '127.0.0.1'")), 1);

    // One session per address across both families.
    auto four = f.connectPhone(QStringLiteral("127.0.0.1"));
    QVERIFY(four);
    QVERIFY(six.waitForDisconnected());
    QCOMPARE(f.phone.server.CountSessions(), 1);
}

void TestPortGuards::settingThatCannotBeUsedRefusesTheStart_data()
{
    QTest::addColumn<QString>("listen");
    QTest::addColumn<QString>("writeRate");
    QTest::addColumn<QString>("message");
    const QString notAddress = QStringLiteral("LISTEN in SET.INI lists [%1], which is not an IPv4 or IPv6 address");
    QTest::newRow("a name") << "127.0.0.1, localhost" << "" << notAddress.arg("localhost");
    QTest::newRow("a network") << "10.0.0.0/8" << "" << notAddress.arg("10.0.0.0/8");
    QTest::newRow("an address with its port") << "127.0.0.1:25000" << "" << notAddress.arg("127.0.0.1:25000");
    QTest::newRow("a rate without a burst")
        << "" << "5" << "WRITERATE in SET.INI is [5]: write a rate a second and a burst, as 5/30, or 0 for no limit";
}

void TestPortGuards::settingThatCannotBeUsedRefusesTheStart()
{
    QFETCH(QString, listen);
    QFETCH(QString, writeRate);
    QFETCH(QString, message);
    ScriptedDialogs dialogs;
    GuardFixture f;
    f.state.settings.listenText = listen;
    f.state.settings.writeRateText = writeRate;
    QVERIFY(!f.start());
    QCOMPARE(dialogs.messages, QStringList{message});
    QVERIFY(!f.phone.server.isListening());
    QVERIFY(!f.phone.control.started());
}

void TestPortGuards::addressThatCannotBeOpenedLeavesNothingListening()
{
    ScriptedDialogs dialogs;
    GuardFixture f;
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress(QStringLiteral("127.0.0.3")), f.port()));
    f.state.settings.listenText = QStringLiteral("127.0.0.2,127.0.0.3");
    QVERIFY(!f.start());
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(dialogs.messages.first().startsWith(QLatin1String("Unable to open the port.")));
    QVERIFY(f.reported(QStringLiteral(" The phone port cannot listen on 127.0.0.3: Address already in use")));
    QVERIFY(!f.phone.server.isListening());
    // The address opened before the failing one was closed again.
    PhoneClient phone;
    QVERIFY(!phone.connectTo(QStringLiteral("127.0.0.2"), f.port(), 1000));
}

// --- Keep-alive ------------------------------------------------------------------

void TestPortGuards::connectionsKeepAlive()
{
    // A phone of its own and one behind a load balancer, whose connection
    // is handed over once its PROXY header is read.
    GuardFixture f;
    f.state.settings.proxyFromText = QStringLiteral("127.0.0.4");
    QVERIFY(f.start());
    auto direct = f.connectPhone(kLocal2);
    QVERIFY(direct);
    PhoneClient balanced;
    balanced.setLocalAddress(QHostAddress(kLocal4));
    QVERIFY(balanced.connectTo(QStringLiteral("127.0.0.1"), f.port()));
    balanced.sendBytes(QByteArrayLiteral("PROXY TCP4 192.0.2.9 127.0.0.1 40000 25000\r\n"));
    QVERIFY(balanced.waitForLoginRequest());

    for (const QString& ip : {kLocal2, QStringLiteral("192.0.2.9")}) {
        auto* connection = qobject_cast<TcpConnection*>(f.phone.server.FindConnection(ip));
        QVERIFY2(connection, qPrintable(ip));
        const int fd = connection->descriptor();
        QCOMPARE(socketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 60);
        QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 10);
        QCOMPARE(socketOption(fd, IPPROTO_TCP, TCP_KEEPCNT), 6);
    }
}

// --- Greeting floods -------------------------------------------------------------

void TestPortGuards::greetingsHoldAtMostHalfTheSlots()
{
    // 10 slots: connections that have not logged in hold at most 5.
    GuardFixture f(9);
    QVERIFY(f.start());
    QCOMPARE(f.phone.server.greetingSlots(), 5);
    auto alice = f.clientPhone(QStringLiteral("127.0.0.50"), QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(alice);

    std::vector<std::unique_ptr<PhoneClient>> flood;
    for (int i = 1; i <= 5; ++i) {
        flood.push_back(f.greeting(QStringLiteral("127.0.1.%1").arg(i)));
        QVERIFY(flood.back());
    }
    QCOMPARE(f.linesWith(kGreetingsFull), 0);

    // The sixth takes the place of the oldest, and so on for each more.
    for (int i = 6; i <= 15; ++i) {
        flood.push_back(f.greeting(QStringLiteral("127.0.1.%1").arg(i)));
        QVERIFY(flood.back());
        QVERIFY(flood[i - 6]->waitForDisconnected());
        QCOMPARE(f.phone.server.CountSessions(), 6);
    }
    for (int i = 10; i < 15; ++i)
        QVERIFY(flood[i]->isConnected());
    // Ten closes in a row are reported, but not line by line.
    QVERIFY(f.reported(QStringLiteral("] 127.0.1.1") + kGreetingsFull +
                       QStringLiteral("5 slots, the most they may: the oldest of them is closed")));
    QVERIFY(f.linesWith(kGreetingsFull) >= 1);
    QVERIFY(f.linesWith(kGreetingsFull) < 10);

    // A real phone comes in through the flood and logs in; the logged-in
    // one was never touched and is still served.
    auto bob = f.clientPhone(QStringLiteral("127.0.0.51"), QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(bob);
    QVERIFY(flood[10]->waitForDisconnected());
    QCOMPARE(ServerFixture::ask(*alice, QStringLiteral("<GetListPersonalMSG>")), QStringLiteral("<CleanPersonalMSG>"));
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 2);
}

void TestPortGuards::greetingsOfBothPortsShareTheLimit()
{
    // 3 slots: one connection that has not logged in at a time, whichever
    // port it came through.
    GuardFixture f(2);
    f.state.settings.webPortText = QString::number(freePort());
    QVERIFY(f.start());
    QCOMPARE(f.phone.server.greetingSlots(), 1);
    auto tcp = f.greeting(kLocal2);
    QVERIFY(tcp);
    PhoneClient browser;
    browser.setWebSocketPath(QStringLiteral("/phone"));
    QVERIFY(browser.connectTo(QStringLiteral("127.0.0.1"), static_cast<quint16>(f.state.settings.webPort())));
    QVERIFY(browser.waitForLoginRequest());
    QVERIFY(tcp->waitForDisconnected());
    // And the other way round.
    auto again = f.greeting(kLocal3);
    QVERIFY(again);
    QVERIFY(browser.waitForDisconnected());
    QCOMPARE(f.phone.server.CountSessions(), 1);
}

// --- Write rate ------------------------------------------------------------------

void TestPortGuards::writesAreLimitedPerSession_data()
{
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("written");
    QTest::newRow("default 5/30") << "" << 33 << 30;
    QTest::newRow("2/3") << "2/3" << 5 << 3;
    QTest::newRow("0: no limit") << "0" << 40 << 40;
}

void TestPortGuards::writesAreLimitedPerSession()
{
    QFETCH(QString, rate);
    QFETCH(int, sent);
    QFETCH(int, written);
    GuardFixture f;
    f.state.settings.writeRateText = rate;
    QVERIFY(f.start());
    auto alice = f.clientPhone(kLocal2, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(alice);
    const int journal = f.count(QStringLiteral("ZHURNAL"));
    const int chat = f.count(QStringLiteral("CHAT"));

    // Comments and messages alike, all at once, with the clock standing
    // still; then a list, whose answer comes after all of them.
    for (int i = 0; i < sent; ++i) {
        alice->send(i % 2 == 0 ? QStringLiteral("<CreateCommentMsg>c%1</CreateCommentMsg><Poz>1</Poz>").arg(i)
                               : QStringLiteral("<CreateMsgForADMIN>m%1</CreateMsgForADMIN>").arg(i));
    }
    QCOMPARE(ServerFixture::ask(*alice, QStringLiteral("<GetListPersonalMSG>")).isEmpty(), false);
    const int comments = f.count(QStringLiteral("ZHURNAL")) - journal;
    const int messages = f.count(QStringLiteral("CHAT")) - chat;
    QCOMPARE(comments + messages, written);
    // The first ones were written, in order.
    QCOMPARE(comments, (written + 1) / 2);
    QVERIFY(alice->isConnected());
    QCOMPARE(f.failures(kLocal2), QStringList{});

    // The refusals are one report line (the clock did not move), and each
    // refusal changes nothing else.
    QCOMPARE(f.linesWith(kRefusedWrites), sent > written ? 1 : 0);
    if (sent > written) {
        QVERIFY(f.reported(QStringLiteral("] 127.0.0.2 The client [alice]") + kRefusedWrites));
        QCOMPARE(f.linesWith(QStringLiteral("send comments to the selected position")), (written + 1) / 2);
    }
}

void TestPortGuards::writesComeBackAtTheRate()
{
    GuardFixture f;
    f.state.settings.writeRateText = QStringLiteral("2/3");
    QVERIFY(f.start());
    auto alice = f.clientPhone(kLocal2, QStringLiteral("al"), QStringLiteral("pw"));
    auto other = f.clientPhone(kLocal3, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(alice);
    QVERIFY(other);
    const int chat = f.count(QStringLiteral("CHAT"));
    const auto writeAndWait = [&](PhoneClient& phone, int n) {
        for (int i = 0; i < n; ++i)
            phone.send(QStringLiteral("<CreateMsgForADMIN>m</CreateMsgForADMIN>"));
        return !ServerFixture::ask(phone, QStringLiteral("<GetListGrupaMSG>")).isEmpty();
    };

    QVERIFY(writeAndWait(*alice, 4));
    QCOMPARE(f.count(QStringLiteral("CHAT")) - chat, 3);
    // Each session has its own bucket.
    QVERIFY(writeAndWait(*other, 3));
    QCOMPARE(f.count(QStringLiteral("CHAT")) - chat, 6);

    // Half a second later one write is back; then a second and a half
    // fills the bucket to its burst, no further.
    f.clock = f.clock.addMSecs(500);
    QVERIFY(writeAndWait(*alice, 2));
    QCOMPARE(f.count(QStringLiteral("CHAT")) - chat, 7);
    f.clock = f.clock.addMSecs(1500);
    QVERIFY(writeAndWait(*alice, 5));
    QCOMPARE(f.count(QStringLiteral("CHAT")) - chat, 10);

    // Refusals within a second of the last line are counted into the next.
    QCOMPARE(f.linesWith(kRefusedWrites), 2);
    QVERIFY(f.reported(kRefusedWrites + QStringLiteral(" (2 a second, 3 at once): refused (1 more since the last "
                                                       "report)")));

    // A new session starts with a full bucket.
    alice.reset();
    QVERIFY(f.waitForSessions(1));
    auto again = f.clientPhone(kLocal2, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(again);
    QVERIFY(writeAndWait(*again, 3));
    QCOMPARE(f.count(QStringLiteral("CHAT")) - chat, 13);
}

QTEST_MAIN(TestPortGuards)
#include "test_port_guards.moc"
