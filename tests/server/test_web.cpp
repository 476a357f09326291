// The browser app's port: its files served over real loopback HTTP (types,
// caching, compression, nothing outside the app, limits on what a
// connection may send) and its WebSockets served as phones, byte for byte
// as the phone port serves them, under the same rules (slots, one session
// per address, the login permit, the push).
#include "Codec.h"
#include "FrameReader.h"
#include "HttpExchange.h"
#include "ServerFixture.h"

#include "server/WebTransport.h"
#include "server/ui/ConnectionsPanel.h"
#include "server/ui/WebAppBox.h"

#include <QLabel>
#include <QTcpSocket>
#include <QWebSocket>

#include <zlib.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

QByteArray gunzip(const QByteArray& data)
{
    // Window bits of 15 + 16 make zlib expect a gzip header and trailer rather than a raw zlib
    // stream.
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    QByteArray out;
    char chunk[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    int result = Z_OK;
    // inflate returns Z_OK while it makes progress. The loop ends at Z_STREAM_END or at an error,
    // with each chunk's output appended first.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, static_cast<qsizetype>(sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    // Only a complete stream counts. Truncated or bad input gives an empty array, which then fails
    // the comparison with the file's body.
    return result == Z_STREAM_END ? out : QByteArray();
}

// A browser's phone: a WebSocket to /phone that keeps every binary
// message it gets.
class WebPhone : public QObject {
public:
    // The connection starts in the constructor, and waitOpen polls its state, so a refused
    // handshake shows as a timeout.
    explicit WebPhone(quint16 port, const QByteArray& origin = {})
    {
        connect(&socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray& message) { messages << message; });
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/phone").arg(port)));
        if (!origin.isEmpty())
            request.setRawHeader("Origin", origin);
        socket.open(request);
    }
    bool waitOpen()
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                               ServerFixture::kTimeoutMs);
    }
    bool waitClosed()
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                               ServerFixture::kTimeoutMs);
    }
    // The next message not yet taken; empty when none came in time.
    QByteArray next()
    {
        // Waits until an unread message exists. On a timeout it returns an empty array, which
        // decodes to an empty text.
        [[maybe_unused]] const bool came = QTest::qWaitFor([&] { return taken < messages.size(); }, ServerFixture::kTimeoutMs);
        return taken < messages.size() ? messages[taken++] : QByteArray();
    }
    QByteArray ask(const QString& markup)
    {
        // Sends one request frame and returns the next unread message. That is the reply only when
        // no push came in between.
        socket.sendBinaryMessage(phone::codec::requestFrame(markup));
        return next();
    }
    // The decoded text of an encoded reply (without its "@").
    static QString text(const QByteArray& message)
    {
        // chopped(1) drops the trailing "@". A reply that does not decode gives an empty string.
        return phone::codec::decodeText(QByteArrayView(message).chopped(1)).value_or(QString());
    }

    QWebSocket socket;
    QList<QByteArray> messages;
    int taken = 0;
};

// A plain socket phone that keeps the raw bytes.
QByteArray rawAsk(QTcpSocket& socket, const QString& markup, const QByteArray& endsWith)
{
    // Reads until the bytes end with the given suffix. This lets a reply made of several frames be
    // read whole by naming the end of its last frame. On a timeout the bytes so far are returned.
    socket.write(phone::codec::requestFrame(markup));
    QByteArray bytes;
    [[maybe_unused]] const bool done = QTest::qWaitFor(
        [&] {
            bytes += socket.readAll();
            return bytes.endsWith(endsWith);
        },
        ServerFixture::kTimeoutMs);
    return bytes;
}

}  // namespace

class TestWeb : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void servesTheAppFiles();
    void revalidatesAndCompresses();
    void registeredEndpointsAnswer();
    void healthAndReadiness();
    void nothingButTheAppsFiles_data();
    void nothingButTheAppsFiles();
    void oversizeRequestsAreCut();
    void idleConnectionsAreClosed();
    void sessionAddresses_data();
    void sessionAddresses();

    void aWebSocketIsAPhone();
    void repliesAreTheBytesOfThePhonePort();
    void theSameRulesAsThePhonePort();
    void pushedMessagesArrive();
    void refusedMessages_data();
    void refusedMessages();
    void otherOriginsAreRefused();
    void fragmentedMessagesAreOneFrame();
    void thePhonePeerSpeaksWebSocket();
    void stoppingTheServerClosesThePort();
    void theBrowserIsToldWhy_data();
    void theBrowserIsToldWhy();
    void aLostDatabaseSaysTryAgainLater_data();
    void aLostDatabaseSaysTryAgainLater();
    void theConsoleShowsTheAddressAsAQrCode();

private:
    // Read from the server's web transport on each call. stoppingTheServerClosesThePort keeps the
    // value in a local before it stops the server.
    quint16 webPort() const { return f_->phone.server.web()->port(); }
    std::unique_ptr<ServerFixture> f_;
};

void TestWeb::init()
{
    // A fresh fixture for each test. Its argument of 2 is what the tests below call MAXCLIENT 2:
    // three slots shared by the phone port and the web port.
    f_ = std::make_unique<ServerFixture>(2);
    // A free port is chosen before start, so start opens the web port there.
    f_->state.settings.webPortText = QString::number(freePort());
    QVERIFY(f_->start());
    QVERIFY(f_->phone.server.web() && f_->phone.server.web()->isListening());
    const QString insert = QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, "
                                          "TM_PATH, TM_KIL, TM_CINA, TM_VALUTA) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Two menu rows. Row 1 has status "M+"; row 2 is "Чай", priced 12.5 in "грн", which the detail
    // request for 2 returns.
    f_->run(insert, {1, 1, 0, "M+", QStringLiteral("Меню"), QVariant(), QVariant(), QVariant(), QVariant()});
    f_->run(insert, {2, 2, 1, "KCV+", QStringLiteral("Чай"), QStringLiteral("Зелёный чай"), 3, 12.5,
                     QStringLiteral("грн")});
    // Anna's settings list TABLEMAIN, so her OpenTableClient is accepted.
    f_->addClient("Anna", "anna", "pw", "<DT>TABLEMAIN</DT>\r\n");
}

void TestWeb::cleanup()
{
    // Resetting stops the server and frees its ports before the next init.
    f_.reset();
}

void TestWeb::servesTheAppFiles()
{
    const HttpAnswer root = httpExchange(webPort(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(root.status, 200);
    QCOMPARE(root.header("content-type"), QByteArray("text/html; charset=utf-8"));
    QFile index(QStringLiteral(":/webapp/index.html"));
    QVERIFY(index.open(QIODevice::ReadOnly));
    QCOMPARE(root.body, index.readAll());
    // The root comes with an ETag, no-cache so the browser revalidates, a policy that limits
    // content to its own origin, and nosniff.
    QVERIFY(!root.header("etag").isEmpty());
    QCOMPARE(root.header("cache-control"), QByteArray("no-cache"));
    QVERIFY(root.header("content-security-policy").contains("default-src 'self'"));
    QCOMPARE(root.header("x-content-type-options"), QByteArray("nosniff"));

    const HttpAnswer same = httpExchange(webPort(), "GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(same.body, root.body);
    // Every file of the app, with a type a browser accepts for it.
    for (auto it = f_->phone.server.web()->files().cbegin(); it != f_->phone.server.web()->files().cend(); ++it) {
        const HttpAnswer answer = httpExchange(webPort(), "GET " + it.key().toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, it->body);
        QVERIFY2(!answer.header("content-type").startsWith("application/octet-stream"), qPrintable(it.key()));
    }
    // HEAD gives the same length as GET, without a body.
    const HttpAnswer head = httpExchange(webPort(), "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(head.status, 200);
    QCOMPARE(head.header("content-length"), QByteArray::number(root.body.size()));
    QVERIFY(head.body.isEmpty());
}

void TestWeb::registeredEndpointsAnswer()
{
    QByteArray seenHeader;
    QString seenIp;
    // A handler registered at run time. It keeps the header and client address it saw, and answers
    // 503 for the query "down=1".
    f_->phone.server.webRoutes().add(QStringLiteral("/probe"), [&](const WebRequest& request) {
        seenHeader = request.header("x-probe");
        seenIp = request.clientIp;
        WebReply reply;
        reply.status = request.query == QLatin1String("down=1") ? 503 : 200;
        reply.body = request.method + " ok\n";
        return reply;
    });
    const HttpAnswer up = httpExchange(webPort(), "GET /probe HTTP/1.1\r\nHost: x\r\nX-Probe: 7\r\n\r\n");
    QCOMPARE(up.status, 200);
    QCOMPARE(up.body, QByteArray("GET ok\n"));
    // Answers of registered routes are marked no-store, unlike the app's files.
    QCOMPARE(up.header("cache-control"), QByteArray("no-store"));
    QCOMPARE(seenHeader, QByteArray("7"));
    QCOMPARE(seenIp, QStringLiteral("127.0.0.1"));
    QCOMPARE(httpExchange(webPort(), "GET /probe?down=1 HTTP/1.1\r\nHost: x\r\n\r\n").status, 503);
    const HttpAnswer head = httpExchange(webPort(), "HEAD /probe HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(head.status, 200);
    QVERIFY(head.body.isEmpty());
    // Other methods are refused before any handler runs; a removed route is gone.
    QCOMPARE(httpExchange(webPort(), "POST /probe HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n").status, 405);
    f_->phone.server.webRoutes().remove(QStringLiteral("/probe"));
    // Once the route is removed, the path falls through to the file lookup, which has no such
    // file.
    QCOMPARE(httpExchange(webPort(), "GET /probe HTTP/1.1\r\nHost: x\r\n\r\n").status, 404);
}

void TestWeb::revalidatesAndCompresses()
{
    const HttpAnswer first = httpExchange(webPort(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    // The ETag of the first answer, sent back as If-None-Match, gives a 304 with no body and the
    // same tag.
    const HttpAnswer again =
        httpExchange(webPort(), "GET / HTTP/1.1\r\nHost: x\r\nIf-None-Match: " + first.header("etag") + "\r\n\r\n");
    QCOMPARE(again.status, 304);
    QVERIFY(again.body.isEmpty());
    QCOMPARE(again.header("etag"), first.header("etag"));

    int compressed = 0;
    for (auto it = f_->phone.server.web()->files().cbegin(); it != f_->phone.server.web()->files().cend(); ++it) {
        // Only files with a stored gzip form are checked, and the loop must find at least one.
        if (it->gzip.isEmpty())
            continue;
        ++compressed;
        const HttpAnswer answer = httpExchange(
            webPort(), "GET " + it.key().toUtf8() + " HTTP/1.1\r\nHost: x\r\nAccept-Encoding: br, gzip\r\n\r\n");
        QCOMPARE(answer.header("content-encoding"), QByteArray("gzip"));
        QCOMPARE(answer.header("vary"), QByteArray("Accept-Encoding"));
        QVERIFY(answer.body.size() < it->body.size());
        QCOMPARE(gunzip(answer.body), it->body);
        // Not asked for, not sent.
        const HttpAnswer plain = httpExchange(webPort(), "GET " + it.key().toUtf8() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        QVERIFY(plain.header("content-encoding").isEmpty());
        QCOMPARE(plain.body, it->body);
    }
    QVERIFY2(compressed > 0, "the app has text files worth compressing");
}

void TestWeb::healthAndReadiness()
{
    const HttpAnswer health = httpExchange(webPort(), "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(health.status, 200);
    QCOMPARE(health.body, QByteArray("ok\n"));
    QCOMPARE(httpExchange(webPort(), "GET /readyz HTTP/1.1\r\nHost: x\r\n\r\n").body, QByteArray("ready\n"));

    // The database lost: not ready, with the reason in one line, until the
    // watch has attached it again.
    f_->sql.reset();
    f_->data.MAINBASE.detach();
    f_->phone.control.Timer1Timer();
    const HttpAnswer lost = httpExchange(webPort(), "GET /readyz HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(lost.status, 503);
    // The body gives zero seconds since the loss was seen, then the reason, all on one line.
    QVERIFY2(lost.body.startsWith("no connection with the database for 0 s: "), lost.body.constData());
    QVERIFY(lost.body.endsWith('\n') && lost.body.count('\n') == 1);
    // Liveness does not depend on the database.
    QCOMPARE(httpExchange(webPort(), "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
    // Retried for up to 5 seconds while the watch attaches the database again.
    QTRY_COMPARE_WITH_TIMEOUT(httpExchange(webPort(), "GET /readyz HTTP/1.1\r\nHost: x\r\n\r\n").status, 200, 5000);

    // Stopping (SIGTERM): not ready before anything else happens.
    f_->phone.control.setStopping();
    const HttpAnswer stopping = httpExchange(webPort(), "GET /readyz HTTP/1.1\r\nHost: x\r\n\r\n");
    QCOMPARE(stopping.status, 503);
    QCOMPARE(stopping.body, QByteArray("the server is stopping\n"));
}

void TestWeb::nothingButTheAppsFiles_data()
{
    QTest::addColumn<QByteArray>("requestLine");
    QTest::addColumn<int>("status");
    // Each path tries to reach outside the served files, into a folder, or into the resource
    // system, and each gives 404. A POST gives 405, and /phone without the upgrade gives 426.
    QTest::newRow("up and out") << QByteArray("GET /../CMakeLists.txt") << 404;
    QTest::newRow("encoded dots") << QByteArray("GET /%2e%2e/%2e%2e/etc/passwd") << 404;
    QTest::newRow("encoded slash") << QByteArray("GET /..%2f..%2fetc%2fpasswd") << 404;
    QTest::newRow("double slash") << QByteArray("GET //etc/passwd") << 404;
    QTest::newRow("absolute path") << QByteArray("GET /etc/passwd") << 404;
    QTest::newRow("resource folder") << QByteArray("GET /webapp/") << 404;
    QTest::newRow("resource path") << QByteArray("GET /:/webapp/index.html") << 404;
    QTest::newRow("file as folder") << QByteArray("GET /index.html/") << 404;
    QTest::newRow("no such file") << QByteArray("GET /nothing.js") << 404;
    QTest::newRow("a post") << QByteArray("POST /") << 405;
    QTest::newRow("the phone path without upgrade") << QByteArray("GET /phone") << 426;
}

void TestWeb::nothingButTheAppsFiles()
{
    QFETCH(QByteArray, requestLine);
    QFETCH(int, status);
    const HttpAnswer answer = httpExchange(webPort(), requestLine + " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    QCOMPARE(answer.status, status);
    // A small answer that names nothing of the computer.
    QVERIFY(answer.body.size() < 80);
    QVERIFY(!answer.body.contains("root:"));
}

void TestWeb::oversizeRequestsAreCut()
{
    // Headers far beyond any browser's: the connection goes, unanswered.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), webPort());
    QVERIFY(socket.waitForConnected(ServerFixture::kTimeoutMs));
    // Header lines of about 1000 bytes go out, at most 2000 of them, until the server closes. The
    // request never ends, so the cut must come from the size limit.
    socket.write("GET / HTTP/1.1\r\nHost: x\r\n");
    const QByteArray filler = "X-Filler: " + QByteArray(1000, 'a') + "\r\n";
    for (int i = 0; i < 2000 && socket.state() == QAbstractSocket::ConnectedState; ++i) {
        socket.write(filler);
        socket.waitForBytesWritten(100);
        QCoreApplication::processEvents();
    }
    QVERIFY(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; },
                            ServerFixture::kTimeoutMs));
    // Either the socket is closed, or what is left to read holds no successful answer.
    QVERIFY(!socket.isOpen() || !socket.readAll().contains("200 OK"));
    // The port serves on.
    QCOMPARE(httpExchange(webPort(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
}

void TestWeb::idleConnectionsAreClosed()
{
    // Opened and left: closed once idle, and they never crowd out others.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // Forty connections that never send anything. A real request must still be answered while they
    // are open.
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QStringLiteral("127.0.0.1"), webPort());
    }
    QCOMPARE(httpExchange(webPort(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n").status, 200);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::all_of(idle.begin(), idle.end(), [](const auto& socket) {
                return socket->state() == QAbstractSocket::UnconnectedState;
            });
        },
        WebPhoneServer::kHeadMs + 5000));
}

void TestWeb::sessionAddresses_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("session");
    QTest::newRow("IPv4") << "192.168.0.17" << "192.168.0.17";
    QTest::newRow("IPv4-mapped IPv6") << "::ffff:192.168.0.17" << "192.168.0.17";
    QTest::newRow("IPv6 loopback is this computer") << "::1" << "127.0.0.1";
    QTest::newRow("IPv6") << "2001:db8::17" << "";
    QTest::newRow("link-local IPv6") << "fe80::1" << "";
}

void TestWeb::sessionAddresses()
{
    QFETCH(QString, peer);
    QFETCH(QString, session);
    QCOMPARE(WebPhoneServer::sessionAddress(QHostAddress(peer)), session);
}

void TestWeb::aWebSocketIsAPhone()
{
    WebPhone phone(webPort());
    QVERIFY(phone.waitOpen());
    // The greeting comes as soon as the socket opens, and the session counts from then, before any
    // login.
    QCOMPARE(WebPhone::text(phone.next()), QStringLiteral("<LoginPass>"));
    QCOMPARE(f_->phone.server.CountSessions(), 1);
    const QString open = WebPhone::text(phone.ask(
        "<LoginCLIENT>anna</LoginCLIENT><PassCLIENT>pw</PassCLIENT><EkranW>360</EkranW><EkranH>640</EkranH>"));
    // The web port adds the session's resume token.
    QVERIFY2(open.startsWith(QStringLiteral("<OpenCLIENT><MyIP>127.0.0.1</MyIP><Resume>")), qPrintable(open));
    // The screen size sent in the login is stored in the session row.
    QCOMPARE(f_->count("ACTIVCONNECT WHERE AC_IP = '127.0.0.1' AND AC_WIDTH = 360"), 1);
    QCOMPARE(WebPhone::text(phone.ask("<OpenTableClient>TABLEMAIN</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));

    // Closing the page ends the session as a phone's hanging up does.
    phone.socket.close();
    QVERIFY(f_->waitForSessions(0));
    QCOMPARE(f_->count("ACTIVCONNECT"), 0);
    // The last login is stamped on close, as for a phone.
    QVERIFY(!f_->lastLogin("Anna").isEmpty());
}

void TestWeb::repliesAreTheBytesOfThePhonePort()
{
    // Each logs in before the other connects: with MAXCLIENT 2 one
    // connection that has not logged in is all the slots allow.
    const QString login =
        "<LoginCLIENT>anna</LoginCLIENT><PassCLIENT>pw</PassCLIENT><EkranW>240</EkranW><EkranH>320</EkranH>";
    WebPhone web(webPort());
    QVERIFY(web.waitOpen());
    const QByteArray webGreeting = web.next();
    QVERIFY(!web.ask(login).isEmpty());
    QTcpSocket tcp;
    tcp.bind(QHostAddress(kLocal2));
    tcp.connectToHost(QStringLiteral("127.0.0.1"), f_->port());
    QVERIFY(tcp.waitForConnected(ServerFixture::kTimeoutMs));
    QByteArray greeting;
    QVERIFY(QTest::qWaitFor([&] { return (greeting += tcp.readAll()).endsWith('@'); }, ServerFixture::kTimeoutMs));
    // The web greeting must be the same bytes as the phone port's, "@" included.
    QCOMPARE(webGreeting, greeting);
    QVERIFY(!rawAsk(tcp, login, "@").isEmpty());
    const struct {
        QString markup;
        QByteArray end;
    } commands[] = {
        {"<ReadListDostupTable>", "@"},
        {"<OpenTableClient>TABLEMAIN</OpenTableClient>", "@"},
        {"<ReadMenu>", "<BigMenu>@"},
        {"<ReadMenu_Detail>2</ReadMenu_Detail>", "<ReadMenu_Detail_Ok>@"},
        {"<ReadMenu_Back>", "@"},
    };
    for (const auto& command : commands) {
        const QByteArray fromTcp = rawAsk(tcp, command.markup, command.end);
        QVERIFY2(fromTcp.endsWith(command.end), qPrintable(command.markup));
        // The web reply must match the phone port's bytes for the same command, with both sessions
        // in the same state.
        QCOMPARE(web.ask(command.markup), fromTcp);
    }
}

void TestWeb::theSameRulesAsThePhonePort()
{
    // MAXCLIENT 2 gives three slots, shared by both doors (taken by
    // logged-in phones: one that has not logged in is all they allow).
    auto tcp1 = f_->clientPhone(kLocal2, QStringLiteral("anna"), QStringLiteral("pw"));
    auto tcp2 = f_->clientPhone(kLocal3, QStringLiteral("anna"), QStringLiteral("pw"));
    QVERIFY(tcp1 && tcp2);
    WebPhone first(webPort());
    QVERIFY(first.waitOpen());
    QCOMPARE(WebPhone::text(first.next()), QStringLiteral("<LoginPass>"));
    QVERIFY(!first.ask("<LoginCLIENT>anna</LoginCLIENT><PassCLIENT>pw</PassCLIENT><EkranW>1</EkranW><EkranH>1</EkranH>")
                 .isEmpty());
    auto tcp3 = std::make_unique<phone::PhoneClient>();
    tcp3->setLocalAddress(QHostAddress(kLocal4));
    QVERIFY(tcp3->connectTo(QStringLiteral("127.0.0.1"), f_->port()));
    QVERIFY(tcp3->waitForDisconnected());
    QCOMPARE(f_->phone.server.CountSessions(), 3);

    // A second tab of the same computer takes the session over.
    WebPhone second(webPort());
    QVERIFY(second.waitOpen());
    QCOMPARE(WebPhone::text(second.next()), QStringLiteral("<LoginPass>"));
    QVERIFY(first.waitClosed());
    QCOMPARE(f_->phone.server.CountSessions(), 3);

    // A page that never logs in is closed by the tick once its permit ends.
    f_->clockOffset = 11;
    f_->phone.control.Timer1Timer();
    QVERIFY(second.waitClosed());
}

void TestWeb::pushedMessagesArrive()
{
    WebPhone phone(webPort());
    QVERIFY(phone.waitOpen());
    // The greeting is taken first, so the later next() returns the pushed message.
    phone.next();
    phone.ask("<LoginCLIENT>anna</LoginCLIENT><PassCLIENT>pw</PassCLIENT><EkranW>360</EkranW><EkranH>640</EkranH>");
    // A chat row for Anna is inserted directly, and the server pushes it to her session without a
    // request.
    f_->run("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_FORCLIENT, CHAT_IP, CHAT_TEXT) "
            "VALUES ((SELECT COALESCE(MAX(CHAT_NP), 0) + 1 FROM CHAT), 'ADMIN', 'Anna', 'ALL', ?)",
            {QStringLiteral("<Msg><Text>Привет</Text></Msg>")});
    QCOMPARE(WebPhone::text(phone.next()), QStringLiteral("<Msg><Text>Привет</Text></Msg>"));
}

void TestWeb::refusedMessages_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text frame") << "text";
    QTest::newRow("oversize message") << "oversize";
}

void TestWeb::refusedMessages()
{
    QFETCH(QString, kind);
    WebPhone phone(webPort());
    QVERIFY(phone.waitOpen());
    phone.next();
    // A text frame, or a binary message one byte over kMaxMessage, closes the connection. It
    // leaves a "Connection error" report line and frees the session.
    if (kind == "text")
        phone.socket.sendTextMessage(QString::fromLatin1(phone::codec::requestFrame("<ReadListDostupTable>")));
    else
        phone.socket.sendBinaryMessage(QByteArray(WebSocketConnection::kMaxMessage + 1, 'A'));
    QVERIFY(phone.waitClosed());
    QVERIFY(f_->waitForSessions(0));
    QVERIFY(f_->reported(QStringLiteral(" 127.0.0.1 Connection error: ")));
    // Others are served as before.
    WebPhone next(webPort());
    QVERIFY(next.waitOpen());
    QCOMPARE(WebPhone::text(next.next()), QStringLiteral("<LoginPass>"));
}

void TestWeb::otherOriginsAreRefused()
{
    // A foreign Origin is refused before the handshake ends, so no session opens. The server's own
    // origin with the web port is accepted.
    WebPhone foreign(webPort(), "http://evil.example");
    QVERIFY(!foreign.waitOpen());
    QCOMPARE(f_->phone.server.CountSessions(), 0);
    WebPhone own(webPort(), "http://127.0.0.1:" + QByteArray::number(webPort()));
    QVERIFY(own.waitOpen());
}

void TestWeb::fragmentedMessagesAreOneFrame()
{
    WebPhone phone(webPort());
    // With 7-byte outgoing frames, each request spreads over many continuation frames. The server
    // must join them into one message before reading it.
    phone.socket.setOutgoingFrameSize(7);
    QVERIFY(phone.waitOpen());
    phone.next();
    const QString open = WebPhone::text(phone.ask(
        "<LoginCLIENT>anna</LoginCLIENT><PassCLIENT>pw</PassCLIENT><EkranW>360</EkranW><EkranH>640</EkranH>"));
    QVERIFY(open.startsWith(QStringLiteral("<OpenCLIENT>")));
}

void TestWeb::thePhonePeerSpeaksWebSocket()
{
    // pelmora-phone's client over the app's port, from its own address.
    phone::PhoneClient client;
    client.setLocalAddress(QHostAddress(kLocal3));
    client.setWebSocketPath(QStringLiteral("/phone"));
    QVERIFY(client.connectTo(QStringLiteral("127.0.0.1"), webPort()));
    QVERIFY(client.waitForLoginRequest());
    client.loginClient(QStringLiteral("anna"), QStringLiteral("pw"), 360, 640);
    QVERIFY(ServerFixture::replyText(client).startsWith(QStringLiteral("<OpenCLIENT><MyIP>127.0.0.3</MyIP><Resume>")));
    QCOMPARE(ServerFixture::ask(client, QStringLiteral("<OpenTableClient>TABLEMAIN</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));
    client.send(QStringLiteral("<ReadMenu_Detail>2</ReadMenu_Detail>"));
    const auto detail = client.waitForReply();
    QVERIFY(detail);
    QCOMPARE(detail->kind, phone::Reply::Kind::ItemDetail);
    // The detail of row 2 gives the name and currency inserted in init.
    QCOMPARE(detail->field(QStringLiteral("N")), QStringLiteral("Чай"));
    QCOMPARE(detail->field(QStringLiteral("V")), QStringLiteral("грн"));
    client.disconnectFromServer();
    // The slot is freed after the close, so it is polled.
    QVERIFY(QTest::qWaitFor([&] { return f_->phone.server.FindSlot(kLocal3) == SlotTable::kNone; },
                            ServerFixture::kTimeoutMs));
}

void TestWeb::stoppingTheServerClosesThePort()
{
    WebPhone phone(webPort());
    QVERIFY(phone.waitOpen());
    // The port is kept before the stop. After the stop, no connection to it is accepted within 2
    // seconds.
    const quint16 port = webPort();
    f_->phone.control.stop(ServerControl::Confirm::Skip);
    QVERIFY(phone.waitClosed());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    QVERIFY(!socket.waitForConnected(2000));
}

void TestWeb::theBrowserIsToldWhy_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("code");
    // Each cause and the close code the browser must receive. Replaced, full, permit and operator
    // use WebSocketConnection's own codes. A command before login uses the standard
    // policy-violation code, and a stop uses going-away.
    QTest::newRow("another connection from the address") << "replaced" << WebSocketConnection::kCloseReplaced;
    QTest::newRow("every slot taken") << "full" << WebSocketConnection::kCloseFull;
    QTest::newRow("the permit ran out") << "permit" << WebSocketConnection::kClosePermitEnded;
    QTest::newRow("the administrator closed it") << "administrator" << WebSocketConnection::kCloseByOperator;
    QTest::newRow("a command before the login") << "refused" << int(QWebSocketProtocol::CloseCodePolicyViolated);
    QTest::newRow("the server stops") << "stopping" << int(QWebSocketProtocol::CloseCodeGoingAway);
}

void TestWeb::theBrowserIsToldWhy()
{
    QFETCH(QString, cause);
    QFETCH(int, code);
    std::vector<std::unique_ptr<phone::PhoneClient>> others;
    // For "full", all three slots are taken first. The web phone is then closed without a
    // greeting, so its open state is not checked.
    if (cause == "full") {
        // MAXCLIENT 2: three slots, all taken by logged-in phones of the
        // phone port (ones that have not logged in would make room).
        for (const QString& address : {kLocal2, kLocal3, kLocal4}) {
            others.push_back(f_->clientPhone(address, QStringLiteral("anna"), QStringLiteral("pw")));
            QVERIFY(others.back());
        }
    }
    WebPhone phone(webPort());
    if (cause != "full") {
        QVERIFY(phone.waitOpen());
        QCOMPARE(WebPhone::text(phone.next()), QStringLiteral("<LoginPass>"));
    }

    std::unique_ptr<WebPhone> second;
    if (cause == "replaced") {
        second = std::make_unique<WebPhone>(webPort());
        QVERIFY(second->waitOpen());
    } else if (cause == "permit") {
        f_->clockOffset = 11;
        f_->phone.control.Timer1Timer();
    } else if (cause == "administrator") {
        // Logged in: one that has not would make room for the administrator.
        QVERIFY(!phone.ask("<LoginCLIENT>anna</LoginCLIENT><PassCLIENT>pw</PassCLIENT><EkranW>1</EkranW>"
                           "<EkranH>1</EkranH>")
                     .isEmpty());
        // The admin password is set before the administrator connects from kLocal2, which no other
        // session uses in this case.
        f_->state.settings.passAdmin = kAdminPass;
        auto admin = f_->adminPhone(kLocal2);
        QVERIFY(admin);
        QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<CloseIPClientADMIN>127.0.0.1</CloseIPClientADMIN>")),
                 QStringLiteral("<CloseIPClientADMIN_Ok>"));
    } else if (cause == "refused") {
        phone.socket.sendBinaryMessage(phone::codec::requestFrame(QStringLiteral("<ReadMenu>")));
    } else if (cause == "stopping") {
        f_->phone.control.stop(ServerControl::Confirm::Skip);
    }
    QVERIFY(phone.waitClosed());
    QCOMPARE(int(phone.socket.closeCode()), code);
}

void TestWeb::aLostDatabaseSaysTryAgainLater_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::newRow("a login") << false;
    QTest::newRow("a logged-in phone's command") << true;
}

// Read from raw frames: Qt's own WebSocket client takes the close codes
// registered after RFC 6455 (1012-1014) for protocol errors; browsers take
// them as sent.
void TestWeb::aLostDatabaseSaysTryAgainLater()
{
    QFETCH(bool, loggedIn);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), webPort());
    QVERIFY(socket.waitForConnected(ServerFixture::kTimeoutMs));
    // A handshake written by hand with a fixed key. The 101 answer is checked and its headers
    // dropped, so the buffer starts at the first frame.
    socket.write("GET /phone HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray buffer;
    QVERIFY(QTest::qWaitFor(
        [&] {
            buffer += socket.readAll();
            return buffer.contains("\r\n\r\n");
        },
        ServerFixture::kTimeoutMs));
    QVERIFY(buffer.startsWith("HTTP/1.1 101"));
    buffer.remove(0, buffer.indexOf("\r\n\r\n") + 4);
    // The server's next frame (unmasked, short): its opcode and payload.
    const auto frame = [&]() -> std::pair<int, QByteArray> {
        qsizetype header = 0;
        qsizetype length = 0;
        const bool whole = QTest::qWaitFor(
            [&] {
                buffer += socket.readAll();
                if (buffer.size() < 2)
                    return false;
                length = buffer[1] & 0x7f;
                header = 2;
                if (length == 126) {
                    if (buffer.size() < 4)
                        return false;
                    length = (quint8(buffer[2]) << 8) | quint8(buffer[3]);
                    header = 4;
                }
                return buffer.size() >= header + length;
            },
            ServerFixture::kTimeoutMs);
        if (!whole)
            return {-1, {}};
        const std::pair<int, QByteArray> taken{buffer[0] & 0x0f, buffer.mid(header, length)};
        buffer.remove(0, header + length);
        return taken;
    };
    const auto send = [&](const QString& markup) {
        const QByteArray payload = phone::codec::requestFrame(markup);
        QByteArray bytes;
        // 0x82 marks a final binary frame. The mask bit 0x80 is set because a client's frames must
        // be masked, and payloads of 126 bytes or more get a 16-bit length.
        bytes += char(0x82);
        if (payload.size() < 126) {
            bytes += char(0x80 | payload.size());
        } else {
            bytes += char(0x80 | 126);
            bytes += char(payload.size() >> 8);
            bytes += char(payload.size() & 0xff);
        }
        bytes += QByteArray(4, '\0');  // a mask of zeros leaves the payload as it is
        socket.write(bytes + payload);
    };
    QCOMPARE(WebPhone::text(frame().second), QStringLiteral("<LoginPass>"));
    const QString login = QStringLiteral("<LoginCLIENT>anna</LoginCLIENT><PassCLIENT>pw</PassCLIENT><EkranW>1</EkranW>"
                                         "<EkranH>1</EkranH>");
    if (loggedIn) {
        send(login);
        QVERIFY(WebPhone::text(frame().second).startsWith(QLatin1String("<OpenCLIENT>")));
        // The database is marked lost after the login, so the next command meets the loss. In the
        // other branch it is marked lost before the login, which then answers "<ERROR>".
        f_->phone.server.setDatabaseLost(true);
        send(QStringLiteral("<ReadMenu>"));
    } else {
        f_->phone.server.setDatabaseLost(true);
        send(login);
        QCOMPARE(WebPhone::text(frame().second), QStringLiteral("<ERROR>"));
    }
    const auto [opcode, close] = frame();
    QCOMPARE(opcode, 0x8);
    // The close payload is a two-byte big-endian code followed by the reason text.
    QCOMPARE((quint8(close[0]) << 8) | quint8(close[1]), WebSocketConnection::kCloseTryAgainLater);
    QCOMPARE(close.mid(2), QByteArray("database unavailable, try again later"));
}

void TestWeb::theConsoleShowsTheAddressAsAQrCode()
{
    // The panel is built on the running server, so its web box is visible with the app's address.
    ConnectionsPanel panel(f_->phone, f_->state);
    panel.show();
    auto* box = panel.findChild<WebAppBox*>(QStringLiteral("WebAppBox"));
    auto* address = panel.findChild<QLabel*>(QStringLiteral("WebAppAddress"));
    auto* code = panel.findChild<QLabel*>(QStringLiteral("WebAppQrCode"));
    QVERIFY(box && address && code);
    QVERIFY(box->isVisible());
    QCOMPARE(address->text(), f_->phone.server.web()->appUrl());
    QVERIFY(address->text().endsWith(QStringLiteral(":%1/").arg(webPort())));

    // A QR code: a square of modules with the three finder patterns (a dark
    // 7x7 ring, a light ring, a dark 3x3 centre) in its corners, inside a
    // light margin of four modules.
    const QImage image = WebAppBox::qrCode(address->text(), 1);
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), image.height());
    // At scale 1 the image is the symbol plus a 4-module margin on each side, so the symbol's side
    // is the width minus 8. A QR symbol is 17 + 4 × version modules wide, 21 for version 1.
    const int side = image.width() - 8;
    QVERIFY(side >= 21 && (side - 17) % 4 == 0);
    const auto dark = [&](int x, int y) { return qGray(image.pixel(x + 4, y + 4)) < 128; };
    // Finder patterns sit at the top left, top right and bottom left.
    for (const QPoint corner : {QPoint(0, 0), QPoint(side - 7, 0), QPoint(0, side - 7)}) {
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 7; ++x) {
                // ring is the distance to the pattern's nearest edge. 0 is the dark outer ring, 1
                // the light ring, and 2 and 3 the dark centre.
                const int ring = std::min({x, y, 6 - x, 6 - y});
                QCOMPARE(dark(corner.x() + x, corner.y() + y), ring != 1);
            }
        }
    }
    QVERIFY(qGray(image.pixel(0, 0)) > 128);  // the margin
    QVERIFY(!code->pixmap().isNull());

    f_->phone.control.stop(ServerControl::Confirm::Skip);
    // Stopping the server hides the box.
    QVERIFY(!box->isVisible());
}

QTEST_MAIN(TestWeb)
#include "test_web.moc"
