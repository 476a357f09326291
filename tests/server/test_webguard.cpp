// The web port against clients that do not play by the rules: handshakes
// that are not WebSockets, requests of unknown versions or conflicting
// lengths, pages of other sites (DNS rebinding included), unmasked frames,
// heads that trickle in, and the addresses a listed proxy names. Also
// HTTPS/WSS, and a certificate renewed on disk taken without a restart.
#include "ServerFixture.h"
#include "TestCertificate.h"

#include "server/WebTransport.h"

#include <QProcess>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebSocket>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QByteArray kKey = "dGhlIHNhbXBsZSBub25jZQ==";

QByteArray handshake(const QByteArray& host, const QByteArray& extra = {})
{
    return "GET /phone HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: " + kKey + "\r\nSec-WebSocket-Version: 13\r\n" + extra + "\r\n";
}

// A client frame: masked unless told otherwise.
QByteArray frame(int opcode, const QByteArray& payload, bool masked = true)
{
    QByteArray bytes;
    bytes += char(0x80 | opcode);
    bytes += char((masked ? 0x80 : 0) | payload.size());
    const QByteArray mask = "\x11\x22\x33\x44";
    if (masked)
        bytes += mask;
    for (qsizetype i = 0; i < payload.size(); ++i)
        bytes += masked ? char(payload[i] ^ mask[i % 4]) : payload[i];
    return bytes;
}

// A raw connection to the port from `from`.
struct Raw {
    Raw(quint16 port, const QString& from = kLocal1)
    {
        socket.bind(QHostAddress(from));
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        socket.waitForConnected(ServerFixture::kTimeoutMs);
    }
    // What came until `done` holds (or the time ran out).
    QByteArray waitFor(const std::function<bool(const QByteArray&)>& done)
    {
        [[maybe_unused]] const bool came = QTest::qWaitFor(
            [&] {
                got += socket.readAll();
                return done(got) || socket.state() != QAbstractSocket::ConnectedState;
            },
            ServerFixture::kTimeoutMs);
        got += socket.readAll();
        return got;
    }
    int status()
    {
        waitFor([](const QByteArray& bytes) { return bytes.contains("\r\n\r\n"); });
        const QList<QByteArray> words = got.left(got.indexOf("\r\n")).split(' ');
        return words.size() > 1 ? words[1].toInt() : 0;
    }
    bool waitClosed()
    {
        return QTest::qWaitFor(
            [&] {
                got += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            ServerFixture::kTimeoutMs);
    }
    QTcpSocket socket;
    QByteArray got;
};

}  // namespace

class TestWebGuard : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusedRequests_data();
    void refusedRequests();
    void pagesOfOtherNamesAreRefused();
    void unmaskedFramesAreRefused();
    void headsHaveAnAbsoluteDeadline();
    void outputThatStaysFullEndsTheConnection();
    void addressesNamedByListedProxiesOnly();
    void httpsAndARenewedCertificate();
    void listensOnTheAddressesGiven();
    void connectionsAreKeptAlive();

private:
    quint16 webPort() const { return f_->phone.server.web()->port(); }
    std::unique_ptr<ServerFixture> f_;
};

void TestWebGuard::init()
{
    // Room for five phones that have not logged in at once (half the slots).
    f_ = std::make_unique<ServerFixture>(10);
    f_->state.settings.webPortText = QString::number(freePort());
    QVERIFY(f_->start());
    QVERIFY(f_->phone.server.web() && f_->phone.server.web()->isListening());
}

void TestWebGuard::cleanup()
{
    f_.reset();
}

void TestWebGuard::refusedRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    const QByteArray key = "Sec-WebSocket-Key: " + kKey + "\r\n";
    QTest::newRow("upgrade without Connection: Upgrade")
        << QByteArray("GET /phone HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\n" + key +
                      "Sec-WebSocket-Version: 13\r\n\r\n")
        << 400;
    QTest::newRow("upgrade without a key")
        << QByteArray("GET /phone HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Version: 13\r\n\r\n")
        << 400;
    QTest::newRow("upgrade of another version")
        << QByteArray("GET /phone HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + key +
                      "Sec-WebSocket-Version: 8\r\n\r\n")
        << 426;
    QTest::newRow("upgrade by POST")
        << QByteArray("POST /phone HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + key +
                      "Sec-WebSocket-Version: 13\r\nContent-Length: 0\r\n\r\n")
        << 400;
    QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\nHost: x\r\n\r\n") << 400;
    QTest::newRow("HTTP/9.9") << QByteArray("GET / HTTP/9.9\r\nHost: x\r\n\r\n") << 400;
    QTest::newRow("Content-Length and Transfer-Encoding")
        << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n") << 400;
    QTest::newRow("two Content-Lengths")
        << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 0\r\n\r\n") << 400;
    QTest::newRow("not HTTP") << QByteArray("HELLO\r\n\r\n") << 400;
    QTest::newRow("HTTP/1.0 is served") << QByteArray("GET / HTTP/1.0\r\n\r\n") << 200;
}

void TestWebGuard::refusedRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    Raw raw(webPort());
    raw.socket.write(request);
    QCOMPARE(raw.status(), status);
    if (status == 200)
        return;
    // Refused: one report line, the connection closed, no session.
    QVERIFY(raw.waitClosed());
    QVERIFY(f_->reported(QStringLiteral(" 127.0.0.1 The web port refuses a connection: ")));
    QCOMPARE(f_->phone.server.CountSessions(), 0);
    QTRY_COMPARE(f_->phone.server.web()->httpConnections(), 0);
}

void TestWebGuard::pagesOfOtherNamesAreRefused()
{
    const QByteArray port = QByteArray::number(webPort());
    // A page that had evil.example turn to this computer's address.
    Raw rebinding(webPort());
    rebinding.socket.write(handshake("evil.example:" + port, "Origin: http://evil.example:" + port + "\r\n"));
    QCOMPARE(rebinding.status(), 403);
    QVERIFY(f_->reported(QStringLiteral("The web port refuses a connection: a page of another site (Origin "
                                        "http://evil.example:%1, Host evil.example:%1)")
                             .arg(webPort())));
    // The page is this server's, the name is not (or the other way round).
    Raw mixed(webPort());
    mixed.socket.write(handshake("evil.example:" + port, "Origin: http://127.0.0.1:" + port + "\r\n"));
    QCOMPARE(mixed.status(), 403);
    Raw foreign(webPort());
    foreign.socket.write(handshake("127.0.0.1:" + port, "Origin: http://127.0.0.1:1\r\n"));
    QCOMPARE(foreign.status(), 403);
    QCOMPARE(f_->phone.server.CountSessions(), 0);

    // This server's own address, or a name the operator listed.
    Raw own(webPort());
    own.socket.write(handshake("127.0.0.1:" + port, "Origin: http://127.0.0.1:" + port + "\r\n"));
    QCOMPARE(own.status(), 101);
    f_->phone.server.web()->setHostNames({QStringLiteral("cafe.lan"), QStringLiteral("pelmora.example:443")});
    Raw listed(webPort(), kLocal2);
    listed.socket.write(handshake("cafe.lan:" + port, "Origin: http://cafe.lan:" + port + "\r\n"));
    QCOMPARE(listed.status(), 101);
    Raw proxied(webPort(), kLocal3);
    proxied.socket.write(handshake("pelmora.example", "Origin: https://pelmora.example\r\n"));
    QCOMPARE(proxied.status(), 101);
    Raw otherPort(webPort(), kLocal4);
    otherPort.socket.write(handshake("pelmora.example:8443", "Origin: https://pelmora.example:8443\r\n"));
    QCOMPARE(otherPort.status(), 403);
}

void TestWebGuard::unmaskedFramesAreRefused()
{
    Raw raw(webPort());
    raw.socket.write(handshake("127.0.0.1"));
    QCOMPARE(raw.status(), 101);
    // The greeting, then a frame the browser could never send.
    raw.waitFor([](const QByteArray& bytes) { return bytes.endsWith('@'); });
    raw.got.clear();
    raw.socket.write(frame(0x2, "PExvZ2luQ0xJRU5UPg==@", false));
    QVERIFY(raw.waitClosed());
    // A close frame with 1002 (protocol error).
    QVERIFY2(raw.got.startsWith("\x88\x02\x03\xea"), raw.got.toHex().constData());
    QVERIFY(f_->waitForSessions(0));
    QVERIFY(f_->reported(QStringLiteral(" 127.0.0.1 Connection error: WebSocket closed (1002)")));
}

void TestWebGuard::headsHaveAnAbsoluteDeadline()
{
    // A byte every half second never completes the head: the connection
    // goes at the deadline, not after the last byte's idle time.
    Raw slow(webPort());
    QElapsedTimer clock;
    clock.start();
    const QByteArray head = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: " + QByteArray(200, 'a');
    for (qsizetype i = 0; i < head.size() && slow.socket.state() == QAbstractSocket::ConnectedState; ++i) {
        slow.socket.write(head.mid(i, 1));
        QTest::qWait(500);
        if (clock.elapsed() > WebPhoneServer::kHeadMs + 5000)
            break;
    }
    QCOMPARE(slow.socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(clock.elapsed() < WebPhoneServer::kHeadMs + 3000);
    QVERIFY(f_->reported(QStringLiteral(" 127.0.0.1 The web port refuses a connection: no complete request within")));
    QTRY_COMPARE(f_->phone.server.web()->httpConnections(), 0);
}

void TestWebGuard::outputThatStaysFullEndsTheConnection()
{
    // Answers asked for and never read: at the cap nothing more is read,
    // and the connection goes once its output has stayed full.
    f_->phone.server.setFullOutputTimeout(1500);
    const quint16 port = webPort();
    f_->phone.server.stopListeningWeb();
    QString error;
    QVERIFY2(f_->phone.server.listenWeb(port, QString(), QString(), &error), qPrintable(error));
    Raw greedy(port);
    greedy.socket.setReadBufferSize(1);
    const QByteArray requests = QByteArray("GET /js/app.js HTTP/1.1\r\nHost: x\r\n\r\n").repeated(4000);
    greedy.socket.write(requests);
    // (The client, reading nothing, cannot see its end: the server's
    // count and report can.)
    QVERIFY(QTest::qWaitFor([&] { return f_->phone.server.web()->httpConnections() == 1; },
                            ServerFixture::kTimeoutMs));
    QVERIFY(QTest::qWaitFor([&] { return f_->phone.server.web()->httpConnections() == 0; },
                            ServerFixture::kTimeoutMs * 3));
    QVERIFY(f_->reported(
        QStringLiteral(" 127.0.0.1 The web port refuses a connection: its answers were not read for 1.5 s")));
}

void TestWebGuard::addressesNamedByListedProxiesOnly()
{
    f_->phone.server.setProxyFrom({QHostAddress(kLocal1).toIPv4Address()});
    struct Case {
        QString from;
        QByteArray before;  // a PROXY header
        QByteArray headers;
        QString session;
    } cases[] = {
        {kLocal1, {}, "X-Forwarded-For: 10.9.9.9, 127.0.0.7\r\n", QStringLiteral("127.0.0.7")},
        {kLocal1, {}, "Forwarded: for=10.9.9.9, for=\"127.0.0.8:4711\";proto=https\r\n", QStringLiteral("127.0.0.8")},
        {kLocal1, "PROXY TCP4 127.0.0.6 127.0.0.1 5000 80\r\n", {}, QStringLiteral("127.0.0.6")},
        {kLocal1, {}, {}, QStringLiteral("127.0.0.1")},
        // From an address not listed the headers name nobody.
        {kLocal2, {}, "X-Forwarded-For: 127.0.0.9\r\n", QStringLiteral("127.0.0.2")},
    };
    std::vector<std::unique_ptr<Raw>> open;
    for (const Case& c : cases) {
        open.push_back(std::make_unique<Raw>(webPort(), c.from));
        open.back()->socket.write(c.before + handshake("127.0.0.1", c.headers));
        QCOMPARE(open.back()->status(), 101);
        QVERIFY2(QTest::qWaitFor([&] { return f_->phone.server.FindSlot(c.session) != SlotTable::kNone; },
                                 ServerFixture::kTimeoutMs),
                 qPrintable(c.session));
    }
    QCOMPARE(f_->phone.server.CountSessions(), 5);
    // A PROXY header from an address not listed is no request.
    Raw unlisted(webPort(), kLocal3);
    unlisted.socket.write("PROXY TCP4 127.0.0.5 127.0.0.1 5000 80\r\n" + handshake("127.0.0.1"));
    QCOMPARE(unlisted.status(), 400);
    QCOMPARE(f_->phone.server.FindSlot(QStringLiteral("127.0.0.5")), SlotTable::kNone);
}

void TestWebGuard::httpsAndARenewedCertificate()
{
    QTemporaryDir dir;
    TestCertificate first;
    if (!makeCertificate(dir.path(), QStringLiteral("web"), QStringLiteral("first"), &first))
        QFAIL("openssl could not make a certificate");
    const quint16 port = webPort();
    f_->phone.server.stopListeningWeb();
    QString error;
    QVERIFY2(f_->phone.server.listenWeb(port, first.certificate, first.key, &error), qPrintable(error));
    QVERIFY(f_->phone.server.web()->appUrl().startsWith(QStringLiteral("https://")));

    const auto commonName = [&] {
        QSslSocket socket;
        socket.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        // Not a blocking wait: the server answers on this thread.
        if (!QTest::qWaitFor([&] { return socket.isEncrypted(); }, ServerFixture::kTimeoutMs))
            return QString();
        socket.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray answer;
        [[maybe_unused]] const bool came = QTest::qWaitFor(
            [&] { return (answer += socket.readAll()).contains("\r\n\r\n"); }, ServerFixture::kTimeoutMs);
        if (!answer.startsWith("HTTP/1.1 200 "))
            return QString();
        return socket.peerCertificate().subjectInfo(QSslCertificate::CommonName).value(0);
    };
    QCOMPARE(commonName(), QStringLiteral("first"));

    // WSS: a phone as on plain WebSocket.
    QWebSocket phone;
    connect(&phone, &QWebSocket::sslErrors, &phone, [&phone] { phone.ignoreSslErrors(); });
    QByteArray greeting;
    connect(&phone, &QWebSocket::binaryMessageReceived, &phone, [&](const QByteArray& m) { greeting += m; });
    phone.open(QUrl(QStringLiteral("wss://127.0.0.1:%1/phone").arg(port)));
    QVERIFY(QTest::qWaitFor([&] { return greeting.endsWith('@'); }, ServerFixture::kTimeoutMs));

    // Renewed on disk: the next connection gets the new certificate.
    TestCertificate renewed;
    QTest::qWait(1100);
    QVERIFY(makeCertificate(dir.path(), QStringLiteral("web"), QStringLiteral("renewed"), &renewed));
    QTRY_COMPARE_WITH_TIMEOUT(commonName(), QStringLiteral("renewed"), ServerFixture::kTimeoutMs);
    QVERIFY(f_->reported(QStringLiteral(" The web port's certificate is taken again from ")));
    // The WebSocket of before is still served.
    QCOMPARE(phone.state(), QAbstractSocket::ConnectedState);
}

void TestWebGuard::listensOnTheAddressesGiven()
{
    WebPhoneServer web;
    QString error;
    QVERIFY2(web.start(0, QString(), QString(), &error, {QHostAddress(kLocal2), QHostAddress(kLocal3)}),
             qPrintable(error));
    const auto answers = [&](const QString& address) {
        QTcpSocket socket;
        socket.connectToHost(address, web.port());
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 2000))
            return false;
        socket.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray answer;
        return QTest::qWaitFor([&] { return (answer += socket.readAll()).startsWith("HTTP/1.1 200 "); }, 2000);
    };
    QVERIFY(answers(kLocal2));
    QVERIFY(answers(kLocal3));
    QVERIFY(!answers(kLocal4));
}

void TestWebGuard::connectionsAreKeptAlive()
{
    // The server's end of a connection probes a peer that went quiet, so
    // a phone that vanished frees its place (the system shows the timer).
    Raw raw(webPort());
    QVERIFY(raw.socket.state() == QAbstractSocket::ConnectedState);
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-tnoH"), QStringLiteral("state"), QStringLiteral("established"),
                                    QStringLiteral("( sport = :%1 )").arg(webPort())});
    QVERIFY(QTest::qWaitFor([&] { return ss.state() == QProcess::NotRunning; }, ServerFixture::kTimeoutMs));
    const QByteArray listed = ss.readAllStandardOutput();
    QVERIFY2(listed.contains(":" + QByteArray::number(raw.socket.localPort())), listed.constData());
    QVERIFY2(listed.contains("timer:(keepalive,"), listed.constData());
}

QTEST_MAIN(TestWebGuard)
#include "test_webguard.moc"
