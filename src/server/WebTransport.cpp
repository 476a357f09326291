/*
 * Serves the web port: the app's files, the routes added in WebRoutes, and the upgrade of a
 * phone's connection to a WebSocket. The constructor loads every file under the resource folder
 * once, with its content type, an ETag and, when worthwhile, a gzip copy. answer receives each
 * parsed head from a WebHttpConnection and checks, in order, the HTTP version, the length headers
 * and the client's address; it then sends an upgrade to upgrade, and anything else to a route, the
 * phone path's 426, or a file. upgrade checks the handshake and the origin, sends the 101, takes
 * the socket from the HTTP connection, and passes a new WebSocketConnection to incoming_.
 */
#include "server/WebTransport.h"

#include "platform/Language.h"
#include "server/WebHttp.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QUrl>

#include <zlib.h>

#include <algorithm>

namespace pelmora {

namespace {

using Header = QPair<QByteArray, QByteArray>;

// The app's files live in the program's resources under this folder.
const QString kRoot = QStringLiteral(":/webapp");

// Uses the lower-cased text after the last dot: "/main.JS" gives "js"; unknown suffixes give
// application/octet-stream.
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

// Text types, JSON, manifests and SVG; PNG and ICO are already compressed and are excluded.
bool compressible(const QByteArray& contentType)
{
    return contentType.startsWith("text/") || contentType.startsWith("application/json") ||
           contentType.startsWith("application/manifest") || contentType.startsWith("image/svg");
}

// The gzip form of `data` at the best level; empty when it fails.
QByteArray gzipOf(const QByteArray& data)
{
    z_stream stream{};
    // A window of 15 + 16 wraps the stream in a gzip header; 9 is the largest memLevel.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound plus a margin lets a single deflate with Z_FINISH finish; if it does not, the
    // result is not Z_STREAM_END and nothing is returned.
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
    // Codes not listed get "Error".
    switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 426: return "Upgrade Required";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

bool acceptsGzip(const HttpRequest& request)
{
    // Only the coding name before ";" is compared: "br, gzip;q=0" gives false, "gzip;q=0.5" gives
    // true, and no such header gives false.
    for (const QByteArray& part : request.value("accept-encoding").split(',')) {
        const QByteArray coding = part.trimmed().split(';').first().trimmed().toLower();
        if (coding == "gzip")
            return !part.contains("q=0") || part.contains("q=0.");
    }
    return false;
}

// HTTP/1.0 without keep-alive, or a client that says so: one answer.
bool closesAfter(const HttpRequest& request)
{
    // "Connection: close" ends any connection; HTTP/1.0 stays open only when keep-alive is asked
    // for.
    if (request.hasToken("connection", "close"))
        return true;
    return request.version == 10 && !request.hasToken("connection", "keep-alive");
}

void respond(WebHttpConnection& connection, const HttpRequest& request, int status, const QByteArray& contentType,
             const QByteArray& body, const QList<Header>& extra = {}, bool close = false)
{
    // The client's own request to close is honoured whatever the caller passed.
    close = close || closesAfter(request);
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    // Content-Length is always the size of the body, even for HEAD, so a HEAD reports what a GET
    // would send.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\n";
    for (const auto& [name, value] : extra)
        head += name + ": " + value + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    // HEAD and 304 answers carry no body.
    if (request.method != "HEAD" && status != 304)
        head += body;
    connection.send(head);
    if (close)
        connection.close();
}

// A short answer in plain text; a refusal ends the connection after it.
void respondText(WebHttpConnection& connection, const HttpRequest& request, int status, const QByteArray& text,
                 const QList<Header>& extra = {})
{
    // These answers end the connection; 404, 500 and 503 leave it open for the next request.
    const bool refusal = status == 400 || status == 403 || status == 405 || status == 426;
    respond(connection, request, status, "text/plain; charset=utf-8", text, extra, refusal);
}

void respondFile(WebHttpConnection& connection, const HttpRequest& request, const WebFile& file)
{
    QList<QPair<QByteArray, QByteArray>> headers = {
        {"ETag", file.etag},
        // Checked again at every use: a new program brings new files.
        {"Cache-Control", "no-cache"},
    };
    // HTML pages are restricted to the app's own scripts, styles and WebSocket, and may not be
    // framed.
    if (file.contentType.startsWith("text/html")) {
        headers.append(Header("Content-Security-Policy", "default-src 'self'; img-src 'self' blob: data:; connect-src 'self' ws: wss:; "
                        "style-src 'self'; script-src 'self'; object-src 'none'; base-uri 'none'; "
                        "frame-ancestors 'none'"));
        headers.append(Header("X-Frame-Options", "DENY"));
    }
    if (!file.gzip.isEmpty())
        headers.append(Header("Vary", "Accept-Encoding"));
    const QByteArray match = request.value("if-none-match");
    // Each comma-separated entry is compared with the ETag as it stands; a match gets a bodiless
    // 304 with the same cache headers.
    if (!match.isEmpty() && match.split(',').contains(file.etag)) {
        QByteArray head = "HTTP/1.1 304 Not Modified\r\n";
        for (const auto& [name, value] : headers)
            head += name + ": " + value + "\r\n";
        if (closesAfter(request))
            head += "Connection: close\r\n";
        head += "\r\n";
        connection.send(head);
        if (closesAfter(request))
            connection.close();
        return;
    }
    // The gzip copy goes only when it was stored and the client accepts gzip; otherwise the plain
    // body goes.
    if (!file.gzip.isEmpty() && acceptsGzip(request)) {
        headers.append(Header("Content-Encoding", "gzip"));
        respond(connection, request, 200, file.contentType, file.gzip, headers);
    } else {
        respond(connection, request, 200, file.contentType, file.body, headers);
    }
}

void respondPage(WebHttpConnection& connection, const HttpRequest& request, int status, const QString& english,
                 const QString& russian)
{
    // The page is in Russian when Accept-Language starts with "ru"; otherwise in English.
    const bool ru = request.value("accept-language").trimmed().toLower().startsWith("ru");
    const QString text = (ru ? russian : english).toHtmlEscaped();
    const QByteArray body = QStringLiteral("<!DOCTYPE html><html lang=\"%1\"><head><meta charset=\"utf-8\">"
                                           "<meta name=\"viewport\" content=\"width=device-width\">"
                                           "<title>Pelmora</title></head><body><p>%2</p></body></html>\n")
                                .arg(ru ? QStringLiteral("ru") : QStringLiteral("en"), text)
                                .toUtf8();
    respond(connection, request, status, "text/html; charset=utf-8", body);
}

// "host[:port]" (a bracketed IPv6 address included) split in two; the
// port is -1 when none is named, 0 when it is not a number.
QPair<QString, int> splitAuthority(const QString& authority)
{
    // Examples: "Example.com:8080" gives ("example.com", 8080), "[::1]:443" gives ("::1", 443),
    // "::1" gives ("::1", -1) and "host:x" gives ("host", 0).
    QString host = authority.trimmed().toLower();
    int port = -1;
    const qsizetype close = host.lastIndexOf(QLatin1Char(']'));
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    // A colon counts as a port separator only when it comes after any "]" and the address is
    // bracketed or has exactly one colon, so a bare IPv6 address keeps its colons.
    if (colon > close && (close >= 0 || host.count(QLatin1Char(':')) == 1)) {
        bool ok = false;
        port = host.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535)
            port = 0;
        host.truncate(colon);
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    return {host, port};
}

// The last address of a forwarding header: X-Forwarded-For's last entry,
// or the "for=" of Forwarded's last element, without quotes or port.
QString lastForwarded(const QByteArray& xForwardedFor, const QByteArray& forwarded)
{
    // X-Forwarded-For wins over Forwarded when both are present.
    if (!xForwardedFor.isEmpty())
        return QString::fromLatin1(xForwardedFor.split(',').last().trimmed());
    // Only the last element of Forwarded is searched for "for=", in any case.
    for (const QByteArray& pair : forwarded.split(',').last().split(';')) {
        const QByteArray item = pair.trimmed();
        if (!item.toLower().startsWith("for="))
            continue;
        QByteArray value = item.mid(4).trimmed();
        if (value.startsWith('"') && value.endsWith('"') && value.size() >= 2)
            value = value.mid(1, value.size() - 2);
        // splitAuthority drops the brackets and the port: for="[2001:db8::1]:4711" gives
        // "2001:db8::1".
        return splitAuthority(QString::fromLatin1(value)).first;
    }
    return QString();
}

}  // namespace

// --- WebPhoneServer ---------------------------------------------------------

WebPhoneServer::WebPhoneServer(QObject* parent) : QObject(parent)
{
    // The files are loaded once, when the server is built.
    loadFiles();
}

WebPhoneServer::~WebPhoneServer()
{
    stop();
}

void WebPhoneServer::loadFiles()
{
    // Walks the resource folder, subfolders included; a file that cannot be opened is skipped.
    QDirIterator it(kRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString resource = it.next();
        QFile file(resource);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        WebFile web;
        web.body = file.readAll();
        web.contentType = contentTypeOf(resource);
        // The ETag is the first 20 hex digits of the body's SHA-256, in quotes.
        web.etag = '"' + QCryptographicHash::hash(web.body, QCryptographicHash::Sha256).toHex().left(20) + '"';
        // Gzip is kept only above 256 bytes and when it saves more than a tenth: a 1000-byte body
        // needs a gzip under 900 bytes.
        if (compressible(web.contentType) && web.body.size() > 256) {
            QByteArray gzip = gzipOf(web.body);
            if (!gzip.isEmpty() && gzip.size() < web.body.size() * 9 / 10)
                web.gzip = std::move(gzip);
        }
        const QString path = resource.mid(kRoot.size());
        files_.insert(path, web);
        // An index.html is also served at its folder's path: "/index.html" is also "/".
        if (path.endsWith(QLatin1String("/index.html")))
            files_.insert(path.chopped(int(qstrlen("index.html"))), web);
    }
}

QString WebPhoneServer::sessionAddress(const QHostAddress& peer)
{
    // IPv4 addresses, including IPv4-mapped IPv6 ones, become dotted IPv4; any other IPv6 address
    // but loopback gives an empty string, which answer refuses.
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
    // Falls back to localhost when no interface qualifies.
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
            // The first usable address is taken, then replaced once by the first private one, so a
            // private address is preferred.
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

void WebPhoneServer::setHostNames(const QStringList& names)
{
    // Names are stored trimmed and in lower case; blank entries are dropped.
    hostNames_.clear();
    for (const QString& name : names) {
        if (!name.trimmed().isEmpty())
            hostNames_ << name.trimmed().toLower();
    }
}

QString WebPhoneServer::clientAddress(WebHttpConnection& connection, const HttpRequest& request, bool* bad)
{
    *bad = false;
    bool ipv4 = false;
    const quint32 v4 = connection.peer().toIPv4Address(&ipv4);
    // Forwarding headers count only when the peer is an IPv4 address in proxyFrom_; from any other
    // peer they are ignored.
    if (!ipv4 || !proxyFrom_.contains(v4))
        return sessionAddress(connection.peer());
    // A listed proxy names the phone: in its PROXY header, else in the
    // last hop of the forwarding headers (the one it added itself).
    if (!connection.proxied().isEmpty())
        return connection.proxied();
    // The last hop is the one the listed proxy added itself; without one, the proxy's own address
    // is used.
    const QString forwarded = lastForwarded(request.value("x-forwarded-for"), request.value("forwarded"));
    if (forwarded.isEmpty())
        return sessionAddress(connection.peer());
    const QHostAddress address(forwarded);
    // A forwarded value that is not an address is refused rather than replaced.
    if (address.isNull()) {
        *bad = true;
        return QString();
    }
    return sessionAddress(address);
}

bool WebPhoneServer::isThisServer(const QString& authority, bool* known) const
{
    // known tells the caller whether any host was named at all.
    const auto [host, port] = splitAuthority(authority);
    *known = !host.isEmpty();
    // A port that is not a valid number never matches.
    if (host.isEmpty() || port == 0)
        return false;
    for (const QString& name : hostNames_) {
        const auto [listedHost, listedPort] = splitAuthority(name);
        // A Host without a port is the scheme's own port, which a listed
        // name's is meant to be.
        if (listedHost == host && (listedPort == -1 || port == -1 || listedPort == port))
            return true;
    }
    // Its own addresses and names, on its own port (behind a proxy on
    // another one, the names are listed).
    if (port != -1 && port != port_)
        return false;
    // Beyond the listed names, only this server's own port is accepted, for localhost, loopback
    // addresses, or an address of a local interface.
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    if (address.isNull())
        return false;
    if (address.isLoopback())
        return true;
    // IPv4-mapped addresses are made plain IPv4, so they match the interface addresses.
    const QHostAddress plain = [&] {
        bool ipv4 = false;
        const quint32 v4 = address.toIPv4Address(&ipv4);
        return ipv4 ? QHostAddress(v4) : address;
    }();
    return QNetworkInterface::allAddresses().contains(plain);
}

// A browser names the page that opens a WebSocket: only the app's own
// pages may, opened by one of this server's names or addresses (a page of
// another site, or one that had a name turn to this computer's address,
// could otherwise take over the session of the visitor's address).
// Programs that send no origin are phones like any other.
bool WebPhoneServer::ownOrigin(const HttpRequest& request) const
{
    const QByteArray origin = request.value("origin");
    // Clients that send no Origin are accepted; a repeated Origin is refused.
    if (origin.isEmpty())
        return true;
    if (request.count("origin") > 1)
        return false;
    const QUrl url(QString::fromLatin1(origin), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    // An IPv6 host is put back in brackets so that splitAuthority reads the port after it
    // correctly.
    const QString host = url.host().contains(QLatin1Char(':')) ? QLatin1Char('[') + url.host() + QLatin1Char(']')
                                                                : url.host();
    bool known = false;
    // The origin's port defaults to 443 for https and 80 for http.
    if (!isThisServer(host + QLatin1Char(':') + QString::number(url.port(defaultPort)), &known))
        return false;
    const QByteArray hostHeader = request.value("host");
    // A Host header, when present, must name this server too.
    return hostHeader.isEmpty() || isThisServer(QString::fromLatin1(hostHeader), &known);
}

void WebPhoneServer::answer(WebHttpConnection& connection, const HttpRequest& request)
{
    // Beast gives the version as major times 10 plus minor, so HTTP/2.0 is 20 and is refused here.
    if (request.version != 10 && request.version != 11) {
        connection.refused(tr2(QStringLiteral("HTTP version %1.%2"), QStringLiteral("версия HTTP %1.%2"))
                               .arg(request.version / 10)
                               .arg(request.version % 10));
        respondText(connection, request, 400, "Bad Request\n");
        return;
    }
    const int lengths = request.count("content-length");
    // Two Content-Length fields, or one beside Transfer-Encoding, leave the body's length in
    // doubt, so such requests are refused.
    if (lengths > 1 || (lengths > 0 && request.count("transfer-encoding") > 0)) {
        connection.refused(tr2(QStringLiteral("conflicting length headers"), QStringLiteral("противоречивые длины")));
        respondText(connection, request, 400, "Bad Request\n");
        return;
    }
    bool bad = false;
    const QString ip = clientAddress(connection, request, &bad);
    if (bad) {
        connection.refused(tr2(QStringLiteral("a forwarded address that is none"),
                               QStringLiteral("переданный адрес не является адресом")));
        respondText(connection, request, 400, "Bad Request\n");
        return;
    }
    const qsizetype question = request.target.indexOf('?');
    const QByteArray rawPath = question < 0 ? request.target : request.target.left(question);
    // The path is percent-decoded as UTF-8 before lookup; the query is kept as sent.
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(rawPath));
    const QString query = question < 0 ? QString() : QString::fromLatin1(request.target.mid(question + 1));

    // Upgrades are handled before the address and method checks, which upgrade makes itself.
    if (request.hasToken("upgrade", "websocket")) {
        upgrade(connection, request, path, ip);
        return;
    }
    if (ip.isEmpty()) {
        respondPage(connection, request, 403,
                    QStringLiteral("This server takes phones by their IPv4 address. Open the address the "
                                   "operator gave you with its IPv4 numbers (like 192.168.0.10:%1).")
                        .arg(port_),
                    QStringLiteral("Этот сервер принимает телефоны по их адресу IPv4. Откройте адрес, "
                                   "который дал оператор, с цифрами IPv4 (например 192.168.0.10:%1).")
                        .arg(port_));
        return;
    }
    // Any other method gets 405 with Allow, and the connection ends.
    if (request.method != "GET" && request.method != "HEAD") {
        respondText(connection, request, 405, "Method Not Allowed\n", {{"Allow", "GET, HEAD"}});
        return;
    }
    // Routes are searched before the files, so a route hides a file at the same path.
    if (const WebRoutes::Handler* handler = routes_ ? routes_->find(path) : nullptr) {
        WebRequest asked;
        asked.method = request.method;
        asked.path = path;
        asked.query = query;
        asked.peer = connection.peer();
        asked.clientIp = ip;
        // The lambda holds a reference to request, so it is valid only during the handler call.
        asked.header = [&request](const QByteArray& name) { return request.value(name.toLower()); };
        const WebReply reply = (*handler)(asked);
        QList<Header> headers = reply.headers;
        // Answers made from the program's state are not kept, unless the
        // route says how long they hold.
        if (std::none_of(headers.cbegin(), headers.cend(),
                         [](const Header& h) { return h.first.compare("Cache-Control", Qt::CaseInsensitive) == 0; }))
            headers.append(Header("Cache-Control", "no-store"));
        respond(connection, request, reply.status, reply.contentType, reply.body, headers);
        return;
    }
    // A plain GET of the phone path is told to upgrade.
    if (path == QLatin1String(kPhonePath)) {
        respondText(connection, request, 426, "This address takes WebSocket connections only.\n",
                    {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}});
        return;
    }
    // Files are keyed by their path below the resource folder, such as "/app.js".
    const auto file = files_.constFind(path);
    if (file == files_.constEnd()) {
        respondText(connection, request, 404, "Not Found\n");
        return;
    }
    respondFile(connection, request, *file);
}

void WebPhoneServer::upgrade(WebHttpConnection& connection, const HttpRequest& request, const QString& path,
                             const QString& ip)
{
    if (path != QLatin1String(kPhonePath)) {
        // respondText does not close after a 404, so the connection is closed here.
        respondText(connection, request, 404, "Not Found\n", {{"Connection", "close"}});
        connection.close();
        return;
    }
    if (ip.isEmpty()) {
        respondText(connection, request, 403, "IPv4 only\n");
        return;
    }
    // A WebSocket only when it is one: a GET of HTTP/1.1 asking for the
    // upgrade in both fields, with a key and version 13.
    const QByteArray key = request.value("sec-websocket-key").trimmed();
    // The key must decode from base64 to exactly 16 bytes, and must appear only once.
    if (request.method != "GET" || request.version != 11 || !request.hasToken("connection", "upgrade") ||
        request.count("sec-websocket-key") != 1 || QByteArray::fromBase64(key).size() != 16) {
        connection.refused(tr2(QStringLiteral("an incomplete WebSocket handshake"),
                               QStringLiteral("неполное рукопожатие WebSocket")));
        respondText(connection, request, 400, "Bad Request\n");
        return;
    }
    if (request.value("sec-websocket-version").trimmed() != "13") {
        connection.refused(tr2(QStringLiteral("a WebSocket version other than 13"),
                               QStringLiteral("версия WebSocket не 13")));
        // 426 names version 13, the one supported.
        respondText(connection, request, 426, "Upgrade Required\n", {{"Sec-WebSocket-Version", "13"}});
        return;
    }
    if (!ownOrigin(request)) {
        connection.refused(tr2(QStringLiteral("a page of another site (Origin %1, Host %2)"),
                               QStringLiteral("страница другого сайта (Origin %1, Host %2)"))
                               .arg(QString::fromLatin1(request.value("origin").left(200)),
                                    QString::fromLatin1(request.value("host").left(200))));
        respondText(connection, request, 403, "Forbidden\n");
        return;
    }
    // With no receiver for phones, the upgrade is refused with 503.
    if (!incoming_) {
        respondText(connection, request, 503, "Service Unavailable\n", {{"Connection", "close"}});
        connection.close();
        return;
    }
    // The accept value is base64 of the SHA-1 of the key and the GUID from RFC 6455.
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    connection.send("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
    QByteArray early;
    // The 101 is already queued on the socket, which keeps its buffer when it changes owner; early
    // receives the bytes read after the head.
    std::unique_ptr<QTcpSocket> socket = connection.takeSocket(&early);
    // An empty pointer means the HTTP connection no longer had a socket.
    if (!socket)
        return;
    // From here it is a phone's connection: no longer one of the HTTP ones.
    incoming_(new WebSocketConnection(std::move(socket), ip, early, fullOutputMs_));
}

}  // namespace pelmora
