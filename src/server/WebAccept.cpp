// The web port's listening side: accepting within the limits on HTTP
// connections (all of them, and per address), a listed balancer's PROXY
// header, the certificate (taken again when its files change) and the
// report lines of refusals.
#include "server/WebHttp.h"
#include "server/ProxyHeader.h"
#include "server/WebTransport.h"

#include "platform/Language.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelmora {

namespace {

// Keep-alive probes: a phone that vanished is noticed in about two minutes.
constexpr int kKeepIdleS = 60;
// Keep-alive timing: after 60 s idle, 6 unanswered probes 10 s apart, so a dead peer is dropped
// after 60 + 6 × 10 = 120 s.
constexpr int kKeepIntervalS = 10;
constexpr int kKeepCount = 6;
// A failed accept (out of descriptors) rests this long before the next.
constexpr int kAcceptRestMs = 100;
// The certificate's files are looked at no more often than this.
constexpr qint64 kCertificateCheckMs = 1000;

// Turns on keep-alive with the times above and turns off Nagle's delay (TCP_NODELAY), so small
// replies go out at once instead of waiting to be merged.
void setSocketOptions(int fd)
{
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleS, sizeof kKeepIdleS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalS, sizeof kKeepIntervalS);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The peer as a key: an IPv4-mapped address as IPv4.
QHostAddress plainAddress(const QHostAddress& address)
{
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    return ipv4 ? QHostAddress(v4) : address;
}

}  // namespace

// A listening socket whose accepted descriptors go to the server.
class WebListener : public QTcpServer {
public:
    explicit WebListener(WebPhoneServer* owner) : QTcpServer(owner), owner_(owner) {}

protected:
    // Qt hands over the raw descriptor here instead of wrapping it in a socket, so the server
    // applies its limits and reads a balancer's PROXY header before any QTcpSocket exists.
    void incomingConnection(qintptr fd) override { owner_->accepted(fd); }

private:
    WebPhoneServer* owner_;
};

// A listed balancer's connection until its PROXY header (if it sends one)
// is read: only the header's bytes are taken from the socket, so a TLS
// handshake or a request after it is left for the connection.
class ProxyPeek : public QObject {
public:
    // Takes over fd and the slot counted for peer: either handOver() passes both to the server, or
    // finish() or the destructor closes fd and calls released(). Being the server's child is how
    // stop() finds it.
    ProxyPeek(int fd, const QHostAddress& peer, WebPhoneServer& server)
        : QObject(&server), fd_(fd), peer_(peer), server_(server)
    {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &ProxyPeek::read);
        // The timer belongs to this object, so deleting the peek also cancels it.
        QTimer::singleShot(proxy::kHeaderMs, this, [this] {
            // Silent so far: a plain connection of the balancer's.
            if (header_.isEmpty())
                handOver(QString());
            else
                fail(tr2(QStringLiteral("no complete PROXY header within %1 s"),
                         QStringLiteral("нет полного заголовка PROXY за %1 с"))
                         .arg(proxy::kHeaderMs / 1000.0));
        });
    }
    // fd_ is still set here only when the peek is deleted before it finished, as stop() does; the
    // slot counted in accepted() is given back.
    ~ProxyPeek() override
    {
        if (fd_ >= 0) {
            ::close(fd_);
            server_.released(peer_);
        }
    }

private:
    void read()
    {
        // MSG_PEEK leaves the bytes in the socket; only the header's own bytes are read for real
        // below. The request shrinks by what header_ already holds, so header_ plus the peek never
        // exceeds kMaxV2.
        char peeked[proxy::kMaxV2];
        const ssize_t got = ::recv(fd_, peeked, sizeof peeked - size_t(header_.size()), MSG_PEEK);
        // A wakeup with nothing to read, or a signal: wait for the next notification.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return;
        // 0 means the peer closed before the header ended; any other error ends the attempt too.
        if (got <= 0) {
            finish();
            return;
        }
        // header_ holds bytes already taken from the socket, so the parser sees them followed by
        // what is still waiting there.
        const QByteArray seen = header_ + QByteArray(peeked, got);
        const proxy::Header header = proxy::parse(seen);
        if (header.state == proxy::Header::State::Invalid) {
            // Only the very first bytes may show that no header comes at all; once part of a
            // header was taken, those bytes are gone from the socket and the connection can no
            // longer be handed over unchanged.
            if (header_.isEmpty() && !proxy::looksLikeHeader(seen))
                handOver(QString());  // no header: the balancer speaks HTTP itself
            else
                fail(header.problem);
            return;
        }
        // Complete: take exactly the rest of the header, e.g. a 52-byte header with 16 bytes
        // already in header_ and 300 peeked takes 36, leaving 264 bytes of TLS or HTTP in the
        // socket. Otherwise the whole peek is a header prefix and is taken, so the next
        // notification sees new bytes.
        const qsizetype take = header.state == proxy::Header::State::Complete ? header.length - header_.size() : got;
        QByteArray sink(take, Qt::Uninitialized);
        // A read shorter than the peeked count ends the connection rather than leaving a header
        // half taken.
        if (take > 0 && ::recv(fd_, sink.data(), size_t(take), 0) != take) {
            fail(tr2(QStringLiteral("the PROXY header could not be read"),
                     QStringLiteral("заголовок PROXY не прочитан")));
            return;
        }
        header_ += sink;
        // A LOCAL header carries no client address, so none is passed on; otherwise the client's
        // source address goes to the connection in place of the balancer's.
        if (header.state == proxy::Header::State::Complete)
            handOver(header.local ? QString() : header.source);
    }

    void handOver(const QString& source)
    {
        // The notifier goes before the descriptor changes owner, so it no longer watches fd once
        // the socket has it; exchange leaves fd_ at -1, so neither finish() nor the destructor
        // closes it. The counted slot moves on with the descriptor and is released when the
        // connection is gone.
        delete notifier_;
        notifier_ = nullptr;
        const int fd = std::exchange(fd_, -1);
        server_.open(fd, peer_, source);
        deleteLater();
    }

    void fail(const QString& why)
    {
        // The address is reported in plain form, an IPv4-mapped one as IPv4.
        server_.refused(plainAddress(peer_).toString(), tr2(QStringLiteral("a wrong PROXY header: "),
                                                            QStringLiteral("неверный заголовок PROXY: ")) +
                                                            why);
        finish();
    }

    // Closes and releases only while fd_ is still held, so the slot is given back once even though
    // the destructor runs later.
    void finish()
    {
        delete notifier_;
        notifier_ = nullptr;
        deleteLater();
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
            server_.released(peer_);
        }
    }

    int fd_;
    QHostAddress peer_;
    WebPhoneServer& server_;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray header_;
};

// A new start first drops every listener and connection of the previous one. WEBCERT and WEBKEY
// must come together, and the certificate is loaded before any port is bound, so a bad one fails
// without listening.
bool WebPhoneServer::start(quint16 port, const QString& certificatePath, const QString& keyPath, QString* error,
                           const QList<QHostAddress>& addresses)
{
    stop();
    // Every failure calls stop() again, closing listeners already bound for earlier addresses, so
    // start() leaves either all of them listening or none.
    const auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        stop();
        return false;
    };
    secure_ = !certificatePath.isEmpty() || !keyPath.isEmpty();
    if (secure_) {
        if (certificatePath.isEmpty() || keyPath.isEmpty())
            return failed(QStringLiteral("both WEBCERT and WEBKEY must be set for HTTPS"));
        certificatePath_ = certificatePath;
        keyPath_ = keyPath;
        QString why;
        if (!loadCertificate(&why))
            return failed(why);
    }
    // No addresses given: one listener on all interfaces.
    const QList<QHostAddress> bound = addresses.isEmpty() ? QList<QHostAddress>{QHostAddress::Any} : addresses;
    for (const QHostAddress& address : bound) {
        auto* listener = new WebListener(this);
        listener->setMaxPendingConnections(kMaxHttpConnections);
        if (!listener->listen(address, port)) {
            const QString why = listener->errorString();
            delete listener;
            return failed(why);
        }
        // Out of descriptors: the listener pauses; it tries again shortly.
        connect(listener, &QTcpServer::acceptError, this, [this, listener](QAbstractSocket::SocketError) {
            // A failed accept has no peer, so the line carries no address. Resuming after
            // kAcceptRestMs (100 ms) rather than at once keeps a descriptor shortage from
            // spinning; the timer is the listener's child, so it dies with a listener closed
            // meanwhile.
            refused(QString(), tr2(QStringLiteral("accepting failed: %1"), QStringLiteral("прием не удался: %1"))
                                   .arg(listener->errorString()));
            QTimer::singleShot(kAcceptRestMs, listener, [listener] { listener->resumeAccepting(); });
        });
        // With port 0 the system picks one for the first address; later addresses then bind that
        // same port, and port_ reports it.
        port = listener->serverPort();
        listeners_.append(listener);
    }
    port_ = port;
    return true;
}

void WebPhoneServer::stop()
{
    // exchange empties listeners_ first, so the member is already empty while its listeners are
    // deleted.
    for (QTcpServer* listener : std::exchange(listeners_, {})) {
        listener->close();
        delete listener;
    }
    // Connections still speaking HTTP (or still sending a balancer's
    // header) go with the port.
    const QObjectList held = children();
    // Iterates over a copy of children(), since each delete removes a child from the live list.
    for (QObject* child : held) {
        if (auto* http = qobject_cast<WebHttpConnection*>(child)) {
            // Disconnected first so its gone signal does not call released() for counts that are
            // reset just below.
            http->disconnect(this);
            delete http;
        } else if (auto* peek = dynamic_cast<ProxyPeek*>(child)) {
            delete peek;
        }
    }
    httpConnections_ = 0;
    perAddress_.clear();
    port_ = 0;
}

void WebPhoneServer::accepted(qintptr descriptor)
{
    const int fd = int(descriptor);
    sockaddr_storage storage{};
    socklen_t length = sizeof storage;
    // A peer with no address to count against is closed without a report.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        ::close(fd);
        return;
    }
    const QHostAddress peer = plainAddress(QHostAddress(reinterpret_cast<sockaddr*>(&storage)));
    bool ipv4 = false;
    const quint32 v4 = peer.toIPv4Address(&ipv4);
    // Balancers are listed as IPv4 numbers only, so an IPv6 peer is never treated as one.
    const bool balancer = ipv4 && proxyFrom_.contains(v4);
    // The total limit is checked before the per-address one; a listed balancer is exempt only from
    // the latter, since all its clients arrive from its address.
    if (httpConnections_ >= kMaxHttpConnections) {
        ::close(fd);
        refused(peer.toString(), tr2(QStringLiteral("%1 connections are open already"),
                                     QStringLiteral("уже открыто %1 соединений"))
                                     .arg(kMaxHttpConnections));
        return;
    }
    if (!balancer && perAddress_.value(peer) >= kMaxHttpPerAddress) {
        ::close(fd);
        refused(peer.toString(), tr2(QStringLiteral("%1 connections from this address are open already"),
                                     QStringLiteral("с этого адреса уже открыто %1 соединений"))
                                     .arg(kMaxHttpPerAddress));
        return;
    }
    setSocketOptions(fd);
    // Counted from now until it is a WebSocket or gone.
    ++httpConnections_;
    // Counting before ProxyPeek or open() matters: both give the slot back through released() when
    // they fail or end.
    ++perAddress_[peer];
    if (balancer)
        new ProxyPeek(fd, peer, *this);
    else
        open(fd, peer, QString());
}

void WebPhoneServer::open(int fd, const QHostAddress& peer, const QString& proxied)
{
    QTcpSocket* socket = nullptr;
    QSslSocket* tls = nullptr;
    if (secure_) {
        // Each TLS connection first checks whether the certificate files changed, so a renewed
        // certificate serves from the next connection on without a restart.
        checkCertificate();
        tls = new QSslSocket;
        tls->setSslConfiguration(tls_);
        socket = tls;
    } else {
        socket = new QTcpSocket;
    }
    socket->setReadBufferSize(weblimits::kReadChunk);
    // On failure the descriptor was not taken by the socket: it is closed here and the slot
    // released.
    if (!socket->setSocketDescriptor(fd)) {
        delete socket;
        ::close(fd);
        released(peer);
        return;
    }
    if (tls)
        tls->startServerEncryption();
    // The connection is the server's child, which is how stop() finds it; its slot is given back
    // when it emits gone.
    auto* connection = new WebHttpConnection(socket, peer, proxied, fullOutputMs_, this);
    const QString peerText = peer.toString();
    connection->setHandler([this](WebHttpConnection& http, const HttpRequest& request) { answer(http, request); });
    connection->setRefusal([this, peerText](const QString& text) { refused(peerText, text); });
    connect(connection, &WebHttpConnection::gone, this, [this, peer] { released(peer); });
}

void WebPhoneServer::released(const QHostAddress& peer)
{
    // Clamped at zero so the total cannot go negative.
    httpConnections_ = std::max(0, httpConnections_ - 1);
    const auto it = perAddress_.find(peer);
    // An address whose count drops to zero is removed, so perAddress_ holds only peers with open
    // connections.
    if (it != perAddress_.end() && --*it <= 0)
        perAddress_.erase(it);
}

void WebPhoneServer::refused(const QString& peer, const QString& text)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At most one line per kReportMs; refusals in between are only counted, and the next line that
    // goes out adds their number, e.g. three held back give " (3 more since the last report)" and
    // the count returns to 0.
    if (now - lastReportMs_ < kReportMs) {
        ++unreported_;
        return;
    }
    lastReportMs_ = now;
    // The leading space matches the other lines given to problem_.
    QString line = QLatin1Char(' ') + (peer.isEmpty() ? QString() : peer + QLatin1Char(' ')) +
                   tr2(QStringLiteral("The web port refuses a connection: "),
                       QStringLiteral("Веб-порт отказывает соединению: ")) +
                   text;
    if (unreported_ > 0)
        line += tr2(QStringLiteral(" (%1 more since the last report)"),
                    QStringLiteral(" (еще %1 с прошлого сообщения)"))
                    .arg(std::exchange(unreported_, 0));
    if (problem_)
        problem_(line);
}

void WebPhoneServer::setProxyFrom(const QList<quint32>& addresses)
{
    // Replaces the whole list; entries are compared with QHostAddress::toIPv4Address() values in
    // accepted().
    proxyFrom_ = QSet<quint32>(addresses.begin(), addresses.end());
}

bool WebPhoneServer::loadCertificate(QString* error)
{
    const auto failed = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // Times are taken before the files are read: if a file is rewritten during the load, its newer
    // time differs from the one kept and the next check loads it again.
    const QDateTime certificateTime = QFileInfo(certificatePath_).lastModified();
    const QDateTime keyTime = QFileInfo(keyPath_).lastModified();
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificatePath_, QSsl::Pem);
    if (chain.isEmpty())
        return failed(QStringLiteral("no certificate could be read from ") + certificatePath_);
    QFile keyFile(keyPath_);
    if (!keyFile.open(QIODevice::ReadOnly))
        return failed(QStringLiteral("the key cannot be read from ") + keyPath_);
    const QByteArray pem = keyFile.readAll();
    // The key is tried as RSA, then as EC; a PEM of another type fails.
    QSslKey key(pem, QSsl::Rsa);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Ec);
    if (key.isNull())
        return failed(QStringLiteral("no RSA or EC private key in ") + keyPath_);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Clients are not asked for certificates.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    // Only a complete load replaces the configuration and the times, so a failure leaves the
    // previous certificate serving.
    tls_ = configuration;
    certificateTime_ = certificateTime;
    keyTime_ = keyTime;
    return true;
}

void WebPhoneServer::checkCertificate()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The files are looked at no more than once a second however many connections arrive.
    if (now - lastCertificateCheckMs_ < kCertificateCheckMs)
        return;
    lastCertificateCheckMs_ = now;
    const QDateTime certificateTime = QFileInfo(certificatePath_).lastModified();
    const QDateTime keyTime = QFileInfo(keyPath_).lastModified();
    // Unchanged modification times of both files: nothing to reload.
    if (certificateTime == certificateTime_ && keyTime == keyTime_)
        return;
    QString why;
    if (loadCertificate(&why)) {
        if (problem_)
            problem_(tr2(QStringLiteral(" The web port's certificate is taken again from "),
                         QStringLiteral(" Сертификат веб-порта взят заново из ")) +
                     certificatePath_);
        return;
    }
    // Files still being written are tried again once they change; the
    // certificate in use serves on meanwhile.
    certificateTime_ = certificateTime;
    keyTime_ = keyTime;
    if (problem_)
        problem_(tr2(QStringLiteral(" The web port's renewed certificate cannot be taken, the previous one "
                                    "serves on: "),
                     QStringLiteral(" Обновленный сертификат веб-порта не принят, работает прежний: ")) +
                 why);
}

}  // namespace pelmora
