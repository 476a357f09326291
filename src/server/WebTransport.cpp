#include "server/WebTransport.h"

#include "platform/Language.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QHttpServerRequest>
#include <QNetworkInterface>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <zlib.h>

namespace pelmora {

namespace {

using Header = QPair<QByteArray, QByteArray>;

const char* const kUpgraded = "pelmoraUpgraded";
const char* const kReceived = "pelmoraReceived";

// The app's files live in the program's resources under this folder.
const QString kRoot = QStringLiteral(":/webapp");

QByteArray contentTypeOf(const QString& path)
{
    static const QHash<QString, QByteArray> types = {
        {QStringLiteral("html"), "text/html; charset=utf-8"},
        {QStringLiteral("js"), "text/javascript; charset=utf-8"},
        {QStringLiteral("mjs"), "text/javascript; charset=utf-8"},
        {QStringLiteral("css"), "text/css; charset=utf-8"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("webmanifest"), "application/manifest+json"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("ico"), "image/x-icon"},
        {QStringLiteral("txt"), "text/plain; charset=utf-8"},
    };
    const QString suffix = path.section(QLatin1Char('.'), -1).toLower();
    return types.value(suffix, "application/octet-stream");
}

bool compressible(const QByteArray& contentType)
{
    return contentType.startsWith("text/") || contentType.startsWith("application/json") ||
           contentType.startsWith("application/manifest") || contentType.startsWith("image/svg");
}

// The gzip form of `data` at the best level; empty when it fails.
QByteArray gzipOf(const QByteArray& data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = static_cast<qsizetype>(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return {};
    out.truncate(written);
    return out;
}

QByteArray statusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 426: return "Upgrade Required";
    default: return "Error";
    }
}

bool acceptsGzip(const QHttpServerRequest& request)
{
    for (const QByteArray& part : request.value("accept-encoding").split(',')) {
        const QByteArray coding = part.trimmed().split(';').first().trimmed().toLower();
        if (coding == "gzip")
            return !part.contains("q=0") || part.contains("q=0.");
    }
    return false;
}

bool isWebSocketUpgrade(const QHttpServerRequest& request)
{
    return request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

// A browser names the page that opens a WebSocket: only the app's own
// pages may (a page of another site could otherwise take over the
// session of this computer's address). Programs that send no origin are
// phones like any other.
bool sameOrigin(const QHttpServerRequest& request)
{
    const QByteArray origin = request.value("origin");
    if (origin.isEmpty())
        return true;
    const QUrl url(QString::fromLatin1(origin));
    QString authority = url.host();
    if (url.port() != -1)
        authority += QLatin1Char(':') + QString::number(url.port());
    return authority.compare(QString::fromLatin1(request.value("host")), Qt::CaseInsensitive) == 0;
}

// Accepted connections pass through the server before the HTTP layer
// takes them.
template <class Base>
class WatchedServer : public Base {
public:
    explicit WatchedServer(WebPhoneServer* owner) : owner_(owner) {}
    QTcpSocket* nextPendingConnection() override
    {
        QTcpSocket* socket = Base::nextPendingConnection();
        if (socket)
            owner_->watch(socket);
        return socket;
    }

private:
    WebPhoneServer* owner_;
};

}  // namespace

// --- WebSocketConnection -------------------------------------------------

WebSocketConnection::WebSocketConnection(std::unique_ptr<QWebSocket> socket, const QString& ip, QObject* parent)
    : Connection(parent), socket_(std::move(socket))
{
    this->ip = ip;
    socket_->setParent(nullptr);
    socket_->setMaxAllowedIncomingMessageSize(kMaxMessage);
    socket_->setMaxAllowedIncomingFrameSize(kMaxMessage);
    connect(socket_.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& message) {
        if (shutting_)
            return;
        inbox_ += message;
        emit received();
    });
    connect(socket_.get(), &QWebSocket::textMessageReceived, this, [this](const QString&) {
        if (shutting_ || told_)
            return;
        told_ = true;
        socket_->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported,
                       QStringLiteral("binary messages only"));
        emit closedByPeer(QStringLiteral("a text message where binary ones are expected"));
    });
    connect(socket_.get(), &QWebSocket::bytesWritten, this, [this](qint64) {
        if (socket_->bytesToWrite() > 0)
            return;
        if (shutting_)
            finish();
        else
            emit drained();
    });
    connect(socket_.get(), &QWebSocket::disconnected, this, [this] {
        if (shutting_) {
            finish();
            return;
        }
        if (told_)
            return;
        told_ = true;
        const auto code = socket_->closeCode();
        // A close frame of the browser or a vanished peer is an ordinary
        // disconnect; the socket layer refusing a message is not.
        const bool orderly = code == QWebSocketProtocol::CloseCodeNormal ||
                             code == QWebSocketProtocol::CloseCodeGoingAway ||
                             code == QWebSocketProtocol::CloseCodeAbnormalDisconnection;
        emit closedByPeer(orderly ? QString()
                                  : QStringLiteral("WebSocket closed (%1) %2")
                                        .arg(int(code))
                                        .arg(socket_->closeReason()));
    });
}

WebSocketConnection::~WebSocketConnection()
{
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
}

void WebSocketConnection::takeReceived(QByteArray& buffer)
{
    buffer += inbox_;
    inbox_.clear();
}

void WebSocketConnection::send(const QByteArray& reply)
{
    if (!shutting_ && isOpen())
        socket_->sendBinaryMessage(reply);
}

qint64 WebSocketConnection::unsentBytes() const
{
    return socket_ ? socket_->bytesToWrite() : 0;
}

bool WebSocketConnection::isOpen() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void WebSocketConnection::shut(int graceMs)
{
    if (shutting_)
        return;
    shutting_ = true;
    inbox_.clear();
    if (!isOpen()) {
        finish();
        return;
    }
    // The close frame follows what is still queued; the browser answers it
    // and the socket ends. Its code tells the app why (4000-4999 are the
    // application's own).
    struct Told {
        int code;
        const char* reason;
    };
    Told told{QWebSocketProtocol::CloseCodeNormal, "closed"};
    switch (closeReason) {
    case CloseReason::Closed: break;
    case CloseReason::Replaced: told = {kCloseReplaced, "replaced by a new connection"}; break;
    case CloseReason::Full: told = {kCloseFull, "server full"}; break;
    case CloseReason::PermitEnded: told = {kClosePermitEnded, "permit ended"}; break;
    case CloseReason::ByOperator: told = {kCloseByOperator, "closed by the operator"}; break;
    case CloseReason::Stopping: told = {QWebSocketProtocol::CloseCodeGoingAway, "server stopping"}; break;
    case CloseReason::Refused: told = {QWebSocketProtocol::CloseCodePolicyViolated, "refused"}; break;
    }
    socket_->close(static_cast<QWebSocketProtocol::CloseCode>(told.code), QString::fromLatin1(told.reason));
    QTimer::singleShot(graceMs, this, &WebSocketConnection::finish);
}

void WebSocketConnection::finish()
{
    if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState)
        socket_->abort();
    deleteLater();
}

// --- WebPhoneServer ---------------------------------------------------------

WebPhoneServer::WebPhoneServer(QObject* parent) : QAbstractHttpServer(parent)
{
    loadFiles();
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebPhoneServer::onWebSocket);
}

WebPhoneServer::~WebPhoneServer()
{
    stop();
}

void WebPhoneServer::loadFiles()
{
    QDirIterator it(kRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString resource = it.next();
        QFile file(resource);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        WebFile web;
        web.body = file.readAll();
        web.contentType = contentTypeOf(resource);
        web.etag = '"' + QCryptographicHash::hash(web.body, QCryptographicHash::Sha256).toHex().left(20) + '"';
        if (compressible(web.contentType) && web.body.size() > 256) {
            QByteArray gzip = gzipOf(web.body);
            if (!gzip.isEmpty() && gzip.size() < web.body.size() * 9 / 10)
                web.gzip = std::move(gzip);
        }
        const QString path = resource.mid(kRoot.size());
        files_.insert(path, web);
        if (path.endsWith(QLatin1String("/index.html")))
            files_.insert(path.chopped(int(qstrlen("index.html"))), web);
    }
}

QString WebPhoneServer::sessionAddress(const QHostAddress& peer)
{
    bool ipv4 = false;
    const quint32 v4 = peer.toIPv4Address(&ipv4);
    if (ipv4)
        return QHostAddress(v4).toString();
    // The loopback of IPv6 is this computer, as 127.0.0.1 is.
    if (peer.isLoopback())
        return QStringLiteral("127.0.0.1");
    return QString();
}

QString WebPhoneServer::appUrl() const
{
    QHostAddress chosen(QHostAddress::LocalHost);
    bool privateFound = false;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() != QAbstractSocket::IPv4Protocol || address.isLoopback())
                continue;
            const quint32 v4 = address.toIPv4Address();
            const bool isPrivate = (v4 >> 24) == 10 || (v4 >> 20) == ((172u << 4) | 1u) || (v4 >> 16) == ((192u << 8) | 168u);
            if (chosen.isLoopback() || (isPrivate && !privateFound)) {
                chosen = address;
                privateFound = isPrivate;
            }
        }
    }
    return QStringLiteral("%1://%2:%3/")
        .arg(secure_ ? QStringLiteral("https") : QStringLiteral("http"), chosen.toString())
        .arg(port_);
}

bool WebPhoneServer::start(quint16 port, const QString& certificatePath, const QString& keyPath, QString* error)
{
    stop();
    const auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QTcpServer* listener = nullptr;
    secure_ = !certificatePath.isEmpty() || !keyPath.isEmpty();
    if (secure_) {
        if (certificatePath.isEmpty() || keyPath.isEmpty())
            return failed(QStringLiteral("both WEBCERT and WEBKEY must be set for HTTPS"));
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificatePath, QSsl::Pem);
        if (chain.isEmpty())
            return failed(QStringLiteral("no certificate could be read from ") + certificatePath);
        QFile keyFile(keyPath);
        if (!keyFile.open(QIODevice::ReadOnly))
            return failed(QStringLiteral("the key cannot be read from ") + keyPath);
        const QByteArray pem = keyFile.readAll();
        QSslKey key(pem, QSsl::Rsa);
        if (key.isNull())
            key = QSslKey(pem, QSsl::Ec);
        if (key.isNull())
            return failed(QStringLiteral("no RSA or EC private key in ") + keyPath);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        auto* server = new WatchedServer<QSslServer>(this);
        server->setSslConfiguration(configuration);
        listener = server;
    } else {
        listener = new WatchedServer<QTcpServer>(this);
    }
    listener->setParent(this);
    if (!listener->listen(QHostAddress::Any, port)) {
        const QString why = listener->errorString();
        delete listener;
        return failed(why);
    }
    bind(listener);
    listener_ = listener;
    port_ = listener->serverPort();
    return true;
}

void WebPhoneServer::stop()
{
    if (!listener_)
        return;
    listener_->close();
    listener_->deleteLater();
    listener_ = nullptr;
    port_ = 0;
}

void WebPhoneServer::watch(QTcpSocket* socket)
{
    if (httpConnections_ >= kMaxHttpConnections) {
        // After the HTTP layer has hooked the socket, so its end is seen.
        QTimer::singleShot(0, socket, [socket] { socket->abort(); });
        return;
    }
    ++httpConnections_;
    socket->setProperty(kReceived, qint64(0));
    auto* idle = new QTimer(socket);
    idle->setObjectName(QStringLiteral("pelmoraIdle"));
    idle->setSingleShot(true);
    idle->start(kHttpIdleMs);
    connect(idle, &QTimer::timeout, socket, [socket] {
        if (!socket->property(kUpgraded).toBool())
            socket->abort();
    });
    connect(socket, &QIODevice::readyRead, idle, [socket, idle] {
        if (socket->property(kUpgraded).toBool())
            return;
        const qint64 total = socket->property(kReceived).toLongLong() + socket->bytesAvailable();
        socket->setProperty(kReceived, total);
        if (total > kMaxHttpBytes) {
            socket->abort();
            return;
        }
        idle->start(kHttpIdleMs);
    });
    // Counted until it is upgraded or gone.
    connect(socket, &QObject::destroyed, this, [this](QObject* gone) {
        if (!gone->property(kUpgraded).toBool())
            --httpConnections_;
    });
}

bool WebPhoneServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    const QString ip = sessionAddress(request.remoteAddress());

    if (isWebSocketUpgrade(request)) {
        // False: the HTTP layer answers through missingHandler and closes.
        if (path != QLatin1String(kPhonePath) || ip.isEmpty() || !sameOrigin(request) ||
            request.method() != QHttpServerRequest::Method::Get)
            return false;
        socket->setProperty(kUpgraded, true);
        if (auto* idle = socket->findChild<QTimer*>(QStringLiteral("pelmoraIdle")))
            idle->stop();
        // The WebSocket layer takes the socket over; it no longer counts
        // among the HTTP ones.
        --httpConnections_;
        return true;
    }

    if (ip.isEmpty()) {
        respondPage(socket, request, 403,
                    QStringLiteral("This server takes phones by their IPv4 address. Open the address the "
                                   "operator gave you with its IPv4 numbers (like 192.168.0.10:%1).")
                        .arg(port_),
                    QStringLiteral("Этот сервер принимает телефоны по их адресу IPv4. Откройте адрес, "
                                   "который дал оператор, с цифрами IPv4 (например 192.168.0.10:%1).")
                        .arg(port_));
        return true;
    }
    const auto method = request.method();
    if (method != QHttpServerRequest::Method::Get && method != QHttpServerRequest::Method::Head) {
        respond(socket, request, 405, "text/plain; charset=utf-8", "Method Not Allowed\n",
                {{"Allow", "GET, HEAD"}});
        return true;
    }
    if (const WebRoutes::Handler* handler = routes_ ? routes_->find(path) : nullptr) {
        WebRequest asked;
        asked.method = method == QHttpServerRequest::Method::Head ? "HEAD" : "GET";
        asked.path = path;
        asked.query = request.url().query(QUrl::FullyEncoded);
        asked.peer = request.remoteAddress();
        asked.clientIp = ip;
        asked.header = [&request](const QByteArray& name) { return request.value(name); };
        const WebReply reply = (*handler)(asked);
        QList<QPair<QByteArray, QByteArray>> headers = reply.headers;
        headers.append(Header("Cache-Control", "no-store"));
        respond(socket, request, reply.status, reply.contentType, reply.body, headers);
        return true;
    }
    if (path == QLatin1String(kPhonePath)) {
        respond(socket, request, 426, "text/plain; charset=utf-8", "This address takes WebSocket connections only.\n",
                {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}});
        return true;
    }
    const auto file = files_.constFind(path);
    if (file == files_.constEnd())
        return false;
    respondFile(socket, request, *file);
    return true;
}

void WebPhoneServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    if (isWebSocketUpgrade(request)) {
        if (sessionAddress(request.remoteAddress()).isEmpty())
            respond(socket, request, 403, "text/plain; charset=utf-8", "IPv4 only\n");
        else if (request.url().path() != QLatin1String(kPhonePath))
            respond(socket, request, 404, "text/plain; charset=utf-8", "Not Found\n");
        else
            respond(socket, request, 403, "text/plain; charset=utf-8", "Forbidden\n");
        return;
    }
    respond(socket, request, 404, "text/plain; charset=utf-8", "Not Found\n");
}

void WebPhoneServer::respond(QTcpSocket* socket, const QHttpServerRequest& request, int status,
                             const QByteArray& contentType, const QByteArray& body,
                             const QList<QPair<QByteArray, QByteArray>>& extra)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
    for (const auto& [name, value] : extra)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (request.method() != QHttpServerRequest::Method::Head && status != 304)
        head += body;
    socket->write(head);
}

void WebPhoneServer::respondFile(QTcpSocket* socket, const QHttpServerRequest& request, const WebFile& file)
{
    QList<QPair<QByteArray, QByteArray>> headers = {
        {"ETag", file.etag},
        // Checked again at every use: a new program brings new files.
        {"Cache-Control", "no-cache"},
    };
    if (file.contentType.startsWith("text/html")) {
        headers.append(Header("Content-Security-Policy", "default-src 'self'; img-src 'self' blob: data:; connect-src 'self' ws: wss:; "
                        "style-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; "
                        "frame-ancestors 'none'"));
        headers.append(Header("X-Frame-Options", "DENY"));
    }
    if (!file.gzip.isEmpty())
        headers.append(Header("Vary", "Accept-Encoding"));
    const QByteArray match = request.value("if-none-match");
    if (!match.isEmpty() && match.split(',').contains(file.etag)) {
        QByteArray head = "HTTP/1.1 304 Not Modified\r\n";
        for (const auto& [name, value] : headers)
            head += name + ": " + value + "\r\n";
        head += "\r\n";
        socket->write(head);
        return;
    }
    if (!file.gzip.isEmpty() && acceptsGzip(request)) {
        headers.append(Header("Content-Encoding", "gzip"));
        respond(socket, request, 200, file.contentType, file.gzip, headers);
    } else {
        respond(socket, request, 200, file.contentType, file.body, headers);
    }
}

void WebPhoneServer::respondPage(QTcpSocket* socket, const QHttpServerRequest& request, int status,
                                 const QString& english, const QString& russian)
{
    const bool ru = request.value("accept-language").trimmed().toLower().startsWith("ru");
    const QString text = (ru ? russian : english).toHtmlEscaped();
    const QByteArray body = QStringLiteral("<!DOCTYPE html><html lang=\"%1\"><head><meta charset=\"utf-8\">"
                                           "<meta name=\"viewport\" content=\"width=device-width\">"
                                           "<title>Pelmora</title></head><body><p>%2</p></body></html>\n")
                                .arg(ru ? QStringLiteral("ru") : QStringLiteral("en"), text)
                                .toUtf8();
    respond(socket, request, status, "text/html; charset=utf-8", body);
}

void WebPhoneServer::onWebSocket()
{
    while (hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection();
        if (!socket)
            continue;
        const QString ip = sessionAddress(socket->peerAddress());
        if (ip.isEmpty() || !incoming_) {
            socket->abort();
            continue;
        }
        incoming_(new WebSocketConnection(std::move(socket), ip));
    }
}

}  // namespace pelmora
