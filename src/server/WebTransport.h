#pragma once
// The browser app's door to the phone server: one port (WEBPORT) that
// serves the app's files, built into the program, over HTTP or HTTPS, and
// takes WebSocket upgrades at /phone. A WebSocket carries the phone
// protocol's frames unchanged: the phone's Base64 frames ended by "@" in
// binary messages, and each reply, byte for byte as on the phone port, in
// one binary message of its own. The session server sees each WebSocket as
// one more Connection.
#include "server/Connection.h"
#include "server/WebRoutes.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QWebSocket;

namespace pelmora {

class WebSocketConnection final : public Connection {
    Q_OBJECT
public:
    // The largest message a phone may send; a phone frame is far smaller.
    static constexpr qsizetype kMaxMessage = 64 * 1024;
    // Close codes of the server's own reasons (Stopping is 1001 "going
    // away", Refused 1008 "policy violation", a plain close 1000).
    static constexpr int kCloseReplaced = 4001;
    static constexpr int kCloseFull = 4002;
    static constexpr int kClosePermitEnded = 4003;
    static constexpr int kCloseByOperator = 4004;

    WebSocketConnection(std::unique_ptr<QWebSocket> socket, const QString& ip, QObject* parent = nullptr);
    ~WebSocketConnection() override;

    const char* kind() const override { return "websocket"; }
    void takeReceived(QByteArray& buffer) override;
    void send(const QByteArray& reply) override;
    qint64 unsentBytes() const override;
    // A WebSocket cannot make its peer wait: messages keep coming and are
    // kept, and the session server bounds what it keeps.
    void setReading(bool) override {}
    bool isOpen() const override;
    void shut(int graceMs) override;

private:
    void finish();

    std::unique_ptr<QWebSocket> socket_;
    QByteArray inbox_;
    bool shutting_ = false;
    bool told_ = false;
};

// One file of the app as it is served.
struct WebFile {
    QByteArray body;
    QByteArray gzip;         // empty when compressing does not pay
    QByteArray contentType;
    QByteArray etag;
};

class WebPhoneServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    // The WebSocket endpoint of the phones.
    static constexpr const char* kPhonePath = "/phone";
    // Connections still speaking HTTP at once, and how long one may idle.
    static constexpr int kMaxHttpConnections = 256;
    static constexpr int kHttpIdleMs = 15000;
    // Bytes one HTTP connection may send before it is closed: the app's
    // requests are a few hundred bytes each.
    static constexpr qint64 kMaxHttpBytes = 1024 * 1024;

    using Incoming = std::function<void(Connection* connection)>;
    using Problem = std::function<void(const QString& text)>;

    explicit WebPhoneServer(QObject* parent = nullptr);
    ~WebPhoneServer() override;

    void setIncoming(Incoming incoming) { incoming_ = std::move(incoming); }
    void setProblem(Problem problem) { problem_ = std::move(problem); }
    // Endpoints answered beside the app's files (health, metrics…); the
    // routes belong to the caller and outlive the server.
    void setRoutes(const WebRoutes* routes) { routes_ = routes; }

    // Listens on every address (IPv4 and IPv6) of `port`; with a
    // certificate and key (PEM files) it speaks HTTPS and WSS only. False
    // with the reason in `error` when the files cannot be read or the port
    // cannot be opened.
    bool start(quint16 port, const QString& certificatePath, const QString& keyPath, QString* error);
    void stop();
    bool isListening() const { return listener_ != nullptr; }
    quint16 port() const { return port_; }
    bool secure() const { return secure_; }

    // The address phones on this computer's network open: the scheme,
    // this computer's IPv4 address on its network (a private one first;
    // 127.0.0.1 when it has none) and the port.
    QString appUrl() const;

    // The files served, by path ("/" is index.html).
    const QHash<QString, WebFile>& files() const { return files_; }

    // The session key of a peer: its IPv4 address (an IPv4-mapped IPv6
    // address counts as IPv4); empty for a pure IPv6 peer.
    static QString sessionAddress(const QHostAddress& peer);

    // Every connection accepted on the port passes here first (idle time,
    // size and number limits while it speaks HTTP).
    void watch(QTcpSocket* socket);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void onWebSocket();
    void loadFiles();
    void respond(QTcpSocket* socket, const QHttpServerRequest& request, int status,
                 const QByteArray& contentType, const QByteArray& body,
                 const QList<QPair<QByteArray, QByteArray>>& extra = {});
    void respondFile(QTcpSocket* socket, const QHttpServerRequest& request, const WebFile& file);
    void respondPage(QTcpSocket* socket, const QHttpServerRequest& request, int status,
                     const QString& english, const QString& russian);

    QHash<QString, WebFile> files_;
    QTcpServer* listener_ = nullptr;
    quint16 port_ = 0;
    bool secure_ = false;
    int httpConnections_ = 0;
    Incoming incoming_;
    Problem problem_;
    const WebRoutes* routes_ = nullptr;
};

}  // namespace pelmora
