#pragma once
// The browser app's door to the phone server: one port (WEBPORT) that
// serves the app's files, built into the program, over HTTP or HTTPS, and
// takes WebSocket upgrades at /phone. A WebSocket carries the phone
// protocol's frames unchanged: the phone's Base64 frames ended by "@" in
// binary messages, and each reply, byte for byte as on the phone port, in
// one binary message of its own. The session server sees each WebSocket as
// one more Connection.
//
// The port runs on Qt's sockets (QSslSocket does the TLS), with the
// requests read by Boost.Beast's parser and the WebSocket frames made and
// read by wslay, both working on this program's own buffers: what a
// connection may hold in either direction, and for how long, is decided
// here, whatever the client sends.
#include "server/Connection.h"
#include "server/WebRoutes.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

struct wslay_event_context;

namespace pelmora {

class WebHttpConnection;
struct HttpRequest;

// What one connection of the web port may hold, in both directions.
namespace weblimits {
// Output not taken by the client yet, of any kind (files, replies, pongs,
// close frames). At this much nothing more is read from the connection.
inline constexpr qint64 kMaxOutput = 1024 * 1024;
// Bytes read ahead of what has been handled.
inline constexpr qsizetype kReadChunk = 16 * 1024;
}  // namespace weblimits

class WebSocketConnection final : public Connection {
    Q_OBJECT
public:
    // The largest message a phone may send; a phone frame is far smaller.
    static constexpr qsizetype kMaxMessage = 64 * 1024;
    // Close codes of the server's own reasons (Stopping is 1001 "going
    // away", Refused 1008 "policy violation", a plain close 1000).
    static constexpr int kCloseTryAgainLater = 1013;  // DatabaseLost
    static constexpr int kCloseReplaced = 4001;
    static constexpr int kCloseFull = 4002;
    static constexpr int kClosePermitEnded = 4003;
    static constexpr int kCloseByOperator = 4004;

    // Takes the socket after the handshake, with the bytes already read
    // after it. Output that stays at the cap for `fullOutputMs` ends it.
    WebSocketConnection(std::unique_ptr<QTcpSocket> socket, const QString& ip, const QByteArray& early,
                        int fullOutputMs, QObject* parent = nullptr);
    ~WebSocketConnection() override;

    const char* kind() const override { return "websocket"; }
    void takeReceived(QByteArray& buffer) override;
    void send(const QByteArray& reply) override;
    qint64 unsentBytes() const override;
    void setReading(bool on) override;
    bool isOpen() const override;
    void shut(int graceMs, CloseReason reason) override;

private:
    friend struct WslayCallbacks;
    void pump();
    void flush();
    void onMessage(int opcode, const QByteArray& payload, int status);
    void fail(const QString& why);
    void finish();
    qint64 socketUnsent() const;

    std::unique_ptr<QTcpSocket> socket_;
    wslay_event_context* ctx_ = nullptr;
    QByteArray in_;     // raw bytes read, not yet given to the framing
    QByteArray inbox_;  // messages received, not yet taken
    bool reading_ = true;
    bool shutting_ = false;
    bool told_ = false;
    bool taken_ = false;
    bool finished_ = false;
    bool pumping_ = false;
    QTimer* full_ = nullptr;
};

// One file of the app as it is served.
struct WebFile {
    QByteArray body;
    QByteArray gzip;         // empty when compressing does not pay
    QByteArray contentType;
    QByteArray etag;
};

class WebPhoneServer : public QObject {
    Q_OBJECT
public:
    // The WebSocket endpoint of the phones.
    static constexpr const char* kPhonePath = "/phone";
    // Connections still speaking HTTP (the WebSocket handshake included),
    // at once and from one address (a listed proxy is not held to it).
    static constexpr int kMaxHttpConnections = 256;
    static constexpr int kMaxHttpPerAddress = 64;
    // A request's head (the TLS handshake included for the first one)
    // must be complete this long after the connection opened or the
    // previous answer was given, however the bytes trickle in.
    static constexpr int kHeadMs = 10000;
    // The longest request head taken.
    static constexpr qsizetype kMaxHead = 16 * 1024;
    // Output that stays at its cap this long ends the connection.
    static constexpr int kFullOutputMs = 60000;
    // A connection closed while it has output gets this long to send it.
    static constexpr int kCloseGraceMs = 10000;
    // Refusals are reported at most this often; the rest are counted.
    static constexpr int kReportMs = 1000;

    using Incoming = std::function<void(Connection* connection)>;
    using Problem = std::function<void(const QString& text)>;

    explicit WebPhoneServer(QObject* parent = nullptr);
    ~WebPhoneServer() override;

    void setIncoming(Incoming incoming) { incoming_ = std::move(incoming); }
    void setProblem(Problem problem) { problem_ = std::move(problem); }
    // Endpoints answered beside the app's files (health, metrics…); the
    // routes belong to the caller and outlive the server.
    void setRoutes(const WebRoutes* routes) { routes_ = routes; }
    // Load balancers and reverse proxies (IPv4, host order): from these
    // addresses only a PROXY header, X-Forwarded-For or Forwarded names
    // the phone's address.
    void setProxyFrom(const QList<quint32>& addresses);
    // Names this server is also reached by (WEBHOSTS), beside its own
    // addresses: a browser's page of any other name is refused.
    void setHostNames(const QStringList& names);
    void setFullOutputTimeout(int ms) { fullOutputMs_ = ms; }

    // Listens on `addresses` (every address, IPv4 and IPv6, when empty) of
    // `port`; with a certificate and key (PEM files) it speaks HTTPS and
    // WSS only, and takes the files again when they change on disk. False
    // with the reason in `error` when the files cannot be read or the port
    // cannot be opened.
    bool start(quint16 port, const QString& certificatePath, const QString& keyPath, QString* error,
               const QList<QHostAddress>& addresses = {});
    void stop();
    bool isListening() const { return !listeners_.isEmpty(); }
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
    // Connections speaking HTTP now.
    int httpConnections() const { return httpConnections_; }

private:
    friend class WebHttpConnection;
    friend class WebListener;
    friend class ProxyPeek;
    void accepted(qintptr fd);
    void open(int fd, const QHostAddress& peer, const QString& proxied);
    void released(const QHostAddress& peer);
    bool loadCertificate(QString* error);
    void checkCertificate();
    void loadFiles();
    void refused(const QString& peer, const QString& text);

    void answer(WebHttpConnection& connection, const HttpRequest& request);
    void upgrade(WebHttpConnection& connection, const HttpRequest& request, const QString& path, const QString& ip);
    QString clientAddress(WebHttpConnection& connection, const HttpRequest& request, bool* bad);
    bool isThisServer(const QString& authority, bool* known) const;
    bool ownOrigin(const HttpRequest& request) const;

    QHash<QString, WebFile> files_;
    QList<QTcpServer*> listeners_;
    quint16 port_ = 0;
    bool secure_ = false;
    QString certificatePath_;
    QString keyPath_;
    QDateTime certificateTime_;
    QDateTime keyTime_;
    qint64 lastCertificateCheckMs_ = 0;
    QSslConfiguration tls_;
    int httpConnections_ = 0;
    QHash<QHostAddress, int> perAddress_;
    QSet<quint32> proxyFrom_;
    QStringList hostNames_;
    int fullOutputMs_ = kFullOutputMs;
    qint64 lastReportMs_ = 0;
    int unreported_ = 0;
    Incoming incoming_;
    Problem problem_;
    const WebRoutes* routes_ = nullptr;
};

}  // namespace pelmora
