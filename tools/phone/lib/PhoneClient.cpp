/*
 * Drives one phone connection over a QTcpSocket, either as a plain stream or inside a WebSocket.
 * Incoming bytes pass through readAvailable, and through the WebSocket decoder when a path is set,
 * into the FrameReader; each complete reply is then queued and announced with replyReceived. The
 * blocking calls connectTo, waitForReply and waitForDisconnected all run a local event loop
 * through waitUntil, which these signals wake. connectTo resets the state of each connection
 * before the login and send calls use it.
 */
#include "PhoneClient.h"

#include "Codec.h"

#include <QEventLoop>
#include <QTimer>

namespace pelmora::phone {

PhoneClient::PhoneClient(QObject* parent)
    : QObject(parent), socket_(this)
{
    connect(&socket_, &QTcpSocket::readyRead, this, &PhoneClient::readAvailable);
    connect(&socket_, &QTcpSocket::disconnected, this, &PhoneClient::disconnected);
}

// Returns at once when done already holds or the socket is closed. Otherwise it runs an event loop
// that stops on timeout, on a disconnect, or when a state change or a new reply makes done true.
// The result is done() afterwards, so a timeout still succeeds if the condition came true in the
// meantime.
template <typename Done>
bool PhoneClient::waitUntil(Done done, int timeoutMs)
{
    if (done())
        return true;
    if (socket_.state() == QAbstractSocket::UnconnectedState)
        return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&socket_, &QTcpSocket::stateChanged, &loop, [&] {
        if (done() || socket_.state() == QAbstractSocket::UnconnectedState)
            loop.quit();
    });
    connect(this, &PhoneClient::replyReceived, &loop, [&] {
        if (done())
            loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    return done();
}

bool PhoneClient::connectTo(const QString& host, quint16 port, int timeoutMs)
{
    socket_.abort();
    reader_ = FrameReader();
    replies_.clear();
    decoder_ = websocket::Decoder();
    handshaking_ = webSocketOpen_ = false;
    // Binding before connecting fixes the local address; a failed bind ends the attempt before
    // anything is sent.
    if (!localAddress_.isNull() && !socket_.bind(localAddress_))
        return false;
    socket_.connectToHost(host, port);
    bool open = waitUntil([this] { return isConnected(); }, timeoutMs);
    if (open && !webSocketPath_.isEmpty()) {
        handshaking_ = true;
        handshakeAnswer_.clear();
        socket_.write(websocket::handshakeRequest(host, port, webSocketPath_, &handshakeKey_));
        // The handshake ends when handshaking_ is cleared, and only an answer that passed
        // validation sets webSocketOpen_.
        open = waitUntil([this] { return webSocketOpen_ || !handshaking_; }, timeoutMs) && webSocketOpen_;
    }
    if (!open)
        socket_.abort();
    return open;
}

bool PhoneClient::waitForLoginRequest(int timeoutMs)
{
    const auto reply = waitForReply(timeoutMs);
    // The reply is consumed even when it is not the login request.
    return reply && reply->text == QLatin1String("<LoginPass>");
}

void PhoneClient::loginClient(const QString& login, const QString& password, int screenWidth, int screenHeight)
{
    send(QStringLiteral("<LoginCLIENT>%1</LoginCLIENT><PassCLIENT>%2</PassCLIENT>"
                        "<EkranW>%3</EkranW><EkranH>%4</EkranH>")
             .arg(login, password)
             .arg(screenWidth)
             .arg(screenHeight));
}

void PhoneClient::loginAdmin(const QString& login, const QString& password)
{
    send(QStringLiteral("<LoginADMIN>%1</LoginADMIN><PassADMIN>%2</PassADMIN>").arg(login, password));
}

void PhoneClient::send(const QString& markup)
{
    sendBytes(codec::requestFrame(markup));
}

void PhoneClient::sendBytes(const QByteArray& bytes)
{
    if (webSocketPath_.isEmpty())
        socket_.write(bytes);
    else
        socket_.write(websocket::clientFrame(websocket::Binary, bytes));
    socket_.flush();
}

std::optional<Reply> PhoneClient::waitForReply(int timeoutMs)
{
    if (!waitUntil([this] { return !replies_.isEmpty(); }, timeoutMs))
        return std::nullopt;
    return replies_.dequeue();
}

QList<Reply> PhoneClient::takeReplies()
{
    QList<Reply> taken(replies_.begin(), replies_.end());
    replies_.clear();
    return taken;
}

bool PhoneClient::waitForDisconnected(int timeoutMs)
{
    return waitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

void PhoneClient::readAvailable()
{
    if (webSocketPath_.isEmpty()) {
        reader_.append(socket_.readAll());
        addReplies();
        return;
    }
    takeWebSocketBytes(socket_.readAll());
}

void PhoneClient::takeWebSocketBytes(QByteArray bytes)
{
    // Handshake bytes accumulate until the blank line; anything after it already belongs to
    // WebSocket frames and goes on to the decoder.
    if (handshaking_) {
        handshakeAnswer_ += bytes;
        const qsizetype end = handshakeAnswer_.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = handshakeAnswer_.left(end);
        bytes = handshakeAnswer_.mid(end + 4);
        handshaking_ = false;
        // The answer is accepted only with status 101 and the accept value computed from the key
        // sent in the request.
        webSocketOpen_ = head.startsWith("HTTP/1.1 101") &&
                         head.contains("Sec-WebSocket-Accept: " + websocket::acceptFor(handshakeKey_));
        if (!webSocketOpen_) {
            socket_.abort();
            return;
        }
    }
    decoder_.append(bytes);
    while (const auto message = decoder_.next()) {
        switch (message->opcode) {
        case websocket::Close:
            // Echoes the first two payload bytes, which the WebSocket protocol uses for the close
            // status code, and stops handling any further decoded messages.
            socket_.write(websocket::clientFrame(websocket::Close, message->payload.left(2)));
            socket_.disconnectFromHost();
            return;
        case websocket::Ping:
            socket_.write(websocket::clientFrame(websocket::Pong, message->payload));
            break;
        case websocket::Pong:
            break;
        default:
            reader_.append(message->payload);
            addReplies();
        }
    }
    if (decoder_.failed())
        socket_.abort();
}

// Each reply is both queued for waitForReply and emitted, and the emit is what wakes a waiting
// loop.
void PhoneClient::addReplies()
{
    while (const auto reply = reader_.next()) {
        replies_.enqueue(*reply);
        emit replyReceived(*reply);
    }
}

}  // namespace pelmora::phone
