// The phone connection over real loopback sockets, against a small server
// that sends hand-made bytes and records what the phone sends.
#include "Codec.h"
#include "PhoneClient.h"
#include "WireSamples.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace pelmora::phone;

namespace {

// The framed login request that the server sends first, the same frame the reader tests use for
// "<LoginPass>".
const QByteArray kLoginRequest = "PExvZ2luUGFzcz4=@";

// Accepts connections, greets each with preset bytes and keeps what each
// connection sends.
class FakeServer : public QObject {
public:
    // Listens on the loopback interface with no port given, so the system picks a free one, read
    // through port().
    explicit FakeServer(QByteArray greeting = kLoginRequest) : greeting_(std::move(greeting))
    {
        connect(&server_, &QTcpServer::newConnection, this, &FakeServer::accept);
        server_.listen(QHostAddress::LocalHost);
    }

    quint16 port() const { return server_.serverPort(); }
    // Held as QPointer so a socket deleted later reads as null instead of dangling.
    QList<QPointer<QTcpSocket>> connections;
    // Keyed by socket, so each connection's bytes build up separately.
    QHash<QTcpSocket*, QByteArray> received;

    bool waitForConnections(int n)
    {
        // qWaitFor keeps the event loop running, which lets accept() run, for up to five seconds.
        return QTest::qWaitFor([&] { return connections.size() >= n; }, 5000);
    }
    bool waitForBytes(QTcpSocket* connection, const QByteArray& expected)
    {
        // Needs exact equality: any extra byte from the phone makes the wait time out.
        return QTest::qWaitFor([&] { return received.value(connection) == expected; }, 5000);
    }
    // Writes bytes a few at a time, each piece in its own turn of the
    // event loop, so the phone reads them in many pieces.
    void sendInPieces(QTcpSocket* connection, const QByteArray& bytes, int pieceSize)
    {
        // qWait between writes gives each piece its own event-loop turn, so the phone's reads are
        // split at arbitrary bytes.
        for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
            connection->write(bytes.mid(at, pieceSize));
            connection->flush();
            QTest::qWait(1);
        }
    }

private:
    // Drains every pending connection. readyRead is connected before the greeting is written, so
    // no reply from the phone is missed.
    void accept()
    {
        while (QTcpSocket* connection = server_.nextPendingConnection()) {
            connections.append(connection);
            connect(connection, &QTcpSocket::readyRead, this,
                    [this, connection] { received[connection] += connection->readAll(); });
            connection->write(greeting_);
        }
    }

    QTcpServer server_;
    QByteArray greeting_;
};

}  // namespace

class TestPhoneClient : public QObject {
    Q_OBJECT

private slots:
    void loginMessages_data();
    void loginMessages();
    void connectsFromTheChosenAddress();
    void rawPictureInPiecesIsOneReply();
    void repliesBeforeCloseAreKept();
    void waitsEndOnTimeoutAndOnClose();
    void connectFailsWithoutServer();
};

void TestPhoneClient::loginMessages_data()
{
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("client") << false << QStringLiteral("Иван") << QStringLiteral("пароль")
                            << QByteArray("PExvZ2luQ0xJRU5UPsji4O08L0xvZ2luQ0xJRU5UPjxQYXNzQ0xJRU5UPu/g8O7r/DwvUGFzc0NMSUVO"
                                          "VD48RWtyYW5XPjI0MDwvRWtyYW5XPjxFa3Jhbkg+MzIwPC9Fa3Jhbkg+@");
    QTest::newRow("administrator") << true << QStringLiteral("admin") << QStringLiteral("s3cret")
                                   << QByteArray("PExvZ2luQURNSU4+YWRtaW48L0xvZ2luQURNSU4+PFBhc3NBRE1JTj5zM2NyZXQ8L1Bhc3N"
                                                 "BRE1JTj4=@");
}

void TestPhoneClient::loginMessages()
{
    QFETCH(bool, admin);
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(QByteArray, frame);

    FakeServer server;
    PhoneClient phone;
    // connectTo reports the outcome as a bool.
    QVERIFY(phone.connectTo(QStringLiteral("127.0.0.1"), server.port()));
    // The login is sent only after the server's login request has been read as a reply.
    QVERIFY(phone.waitForLoginRequest());
    // Administrator login takes only a name and password, while client login also carries the two
    // numbers 240 and 320. The expected frames differ accordingly.
    if (admin)
        phone.loginAdmin(login, password);
    else
        phone.loginClient(login, password, 240, 320);
    QVERIFY(server.waitForConnections(1));
    QVERIFY(server.waitForBytes(server.connections[0], frame));
}

void TestPhoneClient::connectsFromTheChosenAddress()
{
    FakeServer server;
    PhoneClient first;
    PhoneClient second;
    // Each client is bound to a different loopback source address before connecting.
    first.setLocalAddress(QHostAddress(QStringLiteral("127.0.0.2")));
    second.setLocalAddress(QHostAddress(QStringLiteral("127.0.0.3")));
    QVERIFY(first.connectTo(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(second.connectTo(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(server.waitForConnections(2));
    // The server sees each connection arriving from the address bound on that client, in connect
    // order.
    QCOMPARE(server.connections[0]->peerAddress().toString(), QStringLiteral("127.0.0.2"));
    QCOMPARE(server.connections[1]->peerAddress().toString(), QStringLiteral("127.0.0.3"));
    QCOMPARE(second.localAddress().toString(), QStringLiteral("127.0.0.3"));
    QVERIFY(first.waitForLoginRequest());
    QVERIFY(second.waitForLoginRequest());
}

// A picture message pushed in three-byte pieces, its JPEG holding "@" and
// the closing markup, then an encoded answer: two replies, in order.
void TestPhoneClient::rawPictureInPiecesIsOneReply()
{
    FakeServer server;
    PhoneClient phone;
    // The spy counts every reply the phone emits, the login request included.
    QSignalSpy spy(&phone, &PhoneClient::replyReceived);
    QVERIFY(phone.connectTo(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(phone.waitForLoginRequest());
    QVERIFY(server.waitForConnections(1));

    const QByteArray jpeg = test::trickyJpeg();
    const QByteArray caption = codec::encodeText(QStringLiteral("Новинка"));
    // Three-byte pieces split the markup, the "@" and the closing tags inside the JPEG across many
    // reads.
    server.sendInPieces(server.connections[0],
                        "<MsgIMG><Text>" + caption + "</Text><IMG>" + jpeg + "</IMG></MsgIMG>@" +
                            codec::encodeText(QStringLiteral("<CleanPersonalMSG>")) + '@',
                        3);

    const auto picture = phone.waitForReply();
    QVERIFY(picture);
    QCOMPARE(picture->kind, Reply::Kind::PictureMessage);
    QCOMPARE(picture->field(QStringLiteral("Text")), QStringLiteral("Новинка"));
    QCOMPARE(picture->picture, jpeg);
    QVERIFY(picture->isPushed());
    const auto answer = phone.waitForReply();
    QVERIFY(answer);
    QCOMPARE(answer->text, QStringLiteral("<CleanPersonalMSG>"));
    // Three signals, although waitForReply returned two replies, because waitForLoginRequest
    // consumed the first.
    QCOMPARE(spy.size(), 3);  // the login request, the picture, the answer
}

void TestPhoneClient::repliesBeforeCloseAreKept()
{
    // The greeting carries the login request and an error answer in one write, both received
    // before the server closes.
    FakeServer server(kLoginRequest + codec::encodeText(QStringLiteral("<ERROR>")) + '@');
    PhoneClient phone;
    QVERIFY(phone.connectTo(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(server.waitForConnections(1));
    // The server closes first. Replies already received must still be readable after the phone has
    // seen the disconnect.
    server.connections[0]->disconnectFromHost();
    QVERIFY(phone.waitForDisconnected());
    QVERIFY(phone.waitForLoginRequest());
    const auto reply = phone.waitForReply();
    QVERIFY(reply);
    QCOMPARE(reply->text, QStringLiteral("<ERROR>"));
    // Once the kept replies are used up and the connection is gone, waitForReply returns nothing.
    QVERIFY(!phone.waitForReply());
}

void TestPhoneClient::waitsEndOnTimeoutAndOnClose()
{
    FakeServer server;
    PhoneClient phone;
    QSignalSpy disconnected(&phone, &PhoneClient::disconnected);
    QVERIFY(phone.connectTo(QStringLiteral("127.0.0.1"), server.port()));
    QVERIFY(phone.waitForLoginRequest());
    // A timeout with no data returns nothing but leaves the connection open.
    QVERIFY(!phone.waitForReply(200));
    QVERIFY(phone.isConnected());

    QVERIFY(server.waitForConnections(1));
    // The socket serves as context, so the close runs from the event loop about 50 ms later, while
    // waitForReply below is waiting.
    QTimer::singleShot(50, server.connections[0], [&] { server.connections[0]->disconnectFromHost(); });
    // The 60-second limit is never reached, since the close ends the wait.
    QVERIFY(!phone.waitForReply(60000));  // ends when the connection closes, not at the timeout
    QVERIFY(!phone.isConnected());
    // The close must be reported exactly once.
    QCOMPARE(disconnected.size(), 1);
}

void TestPhoneClient::connectFailsWithoutServer()
{
    // The probe takes a free port, then closes at the end of the scope, so nothing is listening
    // there when the phone connects.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    PhoneClient phone;
    // A refused connection makes connectTo return false and leaves an error text. Waiting for the
    // login request then fails within 100 ms.
    QVERIFY(!phone.connectTo(QStringLiteral("127.0.0.1"), closedPort));
    QVERIFY(!phone.errorString().isEmpty());
    QVERIFY(!phone.waitForLoginRequest(100));
}

QTEST_GUILESS_MAIN(TestPhoneClient)
#include "test_phoneclient.moc"
