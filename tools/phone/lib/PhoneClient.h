#pragma once
// One phone: a TCP connection to the server that sends commands as the
// phone application does and reads every reply, answers and pushed
// messages alike.
//
// Every reply is emitted with replyReceived() and also kept in a queue that
// the blocking helpers take from, oldest first. The helpers run a local
// event loop, so a server living in the same thread keeps working while a
// test waits.
#include "FrameReader.h"
#include "Reply.h"
#include "WebSocketFraming.h"

#include <QHostAddress>
#include <QObject>
#include <QQueue>
#include <QTcpSocket>
#include <optional>

namespace pelmora::phone {

class PhoneClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 5000;

    explicit PhoneClient(QObject* parent = nullptr);

    // The local address to connect from (the server keeps one session per
    // address): any of 127.0.0.x on the loopback. Takes effect at the next
    // connectTo(); null = the system's choice.
    void setLocalAddress(const QHostAddress& address) { localAddress_ = address; }
    // Speak to the browser app's port instead: after connecting, the
    // WebSocket at `path` is opened and every frame travels in its binary
    // messages. Empty (the default): the phone port, plain TCP.
    void setWebSocketPath(const QString& path) { webSocketPath_ = path; }
    QHostAddress localAddress() const { return socket_.localAddress(); }

    // Connects and waits until the connection is open. False on failure or
    // timeout; errorString() then says why.
    bool connectTo(const QString& host, quint16 port, int timeoutMs = kDefaultTimeoutMs);
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    QString errorString() const { return socket_.errorString(); }
    // Closes the connection after the pending bytes are written.
    void disconnectFromServer() { socket_.disconnectFromHost(); }

    // Takes the next reply and tells whether it is the login request
    // "<LoginPass>".
    bool waitForLoginRequest(int timeoutMs = kDefaultTimeoutMs);

    // The login messages; the answer comes as a reply.
    void loginClient(const QString& login, const QString& password, int screenWidth, int screenHeight);
    void loginAdmin(const QString& login, const QString& password);

    // Sends one message: the markup encoded as the phone encodes it, "@".
    void send(const QString& markup);
    // Sends bytes exactly as given (for malformed or split frames).
    void sendBytes(const QByteArray& bytes);

    // The oldest reply not yet taken, waiting for one up to timeoutMs.
    // Nothing on timeout or when the connection closes first.
    std::optional<Reply> waitForReply(int timeoutMs = kDefaultTimeoutMs);
    // Replies received and not yet taken, without waiting.
    QList<Reply> takeReplies();
    // True once the connection is closed (by either side) within timeoutMs.
    bool waitForDisconnected(int timeoutMs = kDefaultTimeoutMs);

signals:
    void replyReceived(const pelmora::phone::Reply& reply);
    void disconnected();

private:
    void readAvailable();
    void takeWebSocketBytes(QByteArray bytes);
    void addReplies();
    // Runs the event loop until done() holds, the connection closes or
    // timeoutMs pass; returns done().
    template <typename Done>
    bool waitUntil(Done done, int timeoutMs);

    QTcpSocket socket_;
    QHostAddress localAddress_;
    FrameReader reader_;
    QQueue<Reply> replies_;
    QString webSocketPath_;
    // While the WebSocket's opening answer is awaited: its bytes so far.
    bool handshaking_ = false;
    bool webSocketOpen_ = false;
    QByteArray handshakeKey_;
    QByteArray handshakeAnswer_;
    websocket::Decoder decoder_;
};

}  // namespace pelmora::phone
