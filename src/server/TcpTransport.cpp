/*
 * Serves the phone port on raw non-blocking sockets. TcpListener owns the listening descriptors,
 * each with its own notifier, and accepts in bounded batches. It hands each new socket to a
 * ProxyHeaderReader when the peer is a listed balancer, and otherwise straight to a TcpConnection.
 * Both register with the listener's single Poller, whose epoll descriptor is all the event loop
 * watches for connections, and events are routed by numeric id. A TcpConnection reads when asked
 * through takeReceived, queues the replies the socket could not take at once, and on shut writes
 * the rest before it closes.
 */
#include "server/TcpTransport.h"

#include "platform/Language.h"
#include "server/TcpSocket.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

// Bytes read from a connection in one call: more than any phone sends
// between two turns of the event loop.
constexpr qsizetype kReadChunk = 64 * 1024;
// Events taken from the set per turn of the event loop.
constexpr int kEventsPerTurn = 256;
// Connections accepted per turn, so a flood cannot hold up the phones
// already served.
constexpr int kAcceptsPerTurn = 128;
// Replies written in one call when several wait.
constexpr int kWriteVectors = 64;
// Unread input read and dropped before a close, so the peer gets an
// orderly end (and the replies before it) rather than a reset.
constexpr qsizetype kDrainBeforeClose = 256 * 1024;
// The listener's reports about accepting come at most this often.
constexpr qint64 kProblemReportMs = 5000;
// With no spare descriptor to shed a connection, accepting rests this long.
constexpr int kAcceptRestMs = 100;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

char* scratch()
{
    // One static buffer serves every read in this file; its bytes are used or copied before the
    // next read.
    static std::array<char, kReadChunk> buffer;
    return buffer.data();
}

}  // namespace

// --- ProxyHeaderReader ------------------------------------------------------

// A balancer's connection until its header is read: it reads only the
// header's bytes, so what the phone sends after it stays in the socket for
// the connection it is handed over to.
class ProxyHeaderReader final : public QObject, private Poller::Member {
public:
    // Joins readers_ first so that close() can delete it. When the poller refuses the descriptor,
    // it closes it and deletes itself on the next turn instead of inside the accept loop.
    ProxyHeaderReader(int fd, const QString& balancer, TcpListener& listener)
        : QObject(&listener), fd_(fd), balancer_(balancer), listener_(listener)
    {
        listener_.readers_.insert(this);
        if (!listener_.poller().add(fd_, EPOLLIN, this, id_)) {
            ::close(fd_);
            fd_ = -1;
            QTimer::singleShot(0, this, [this] { delete this; });
            return;
        }
        // The deadline timer is a child of this reader, so it dies with it; an fd_ below 0 marks a
        // reader that has already finished.
        QTimer::singleShot(proxy::kHeaderMs, this, [this] {
            if (fd_ < 0)
                return;  // handed over or closed, waiting to be deleted
            fail(tr2(QStringLiteral("no complete header within %1 s"), QStringLiteral("нет полного заголовка за %1 с"))
                     .arg(proxy::kHeaderMs / 1000.0));
        });
    }
    // Runs from deleteLater or from TcpListener::close; in the second case the socket may still be
    // open, so it is closed here.
    ~ProxyHeaderReader() override
    {
        listener_.readers_.remove(this);
        release();
        if (fd_ >= 0)
            ::close(fd_);
    }

private:
    void release()
    {
        if (fd_ >= 0 && id_ != 0)
            listener_.poller().remove(fd_, id_);
        id_ = 0;
    }

    void onEvents(std::uint32_t) override
    {
        if (fd_ < 0)
            return;
        const qsizetype limit = proxy::kMaxV2;
        char peeked[proxy::kMaxV2];
        // Peeks instead of reading, and no more than a header could still need: the header_ bytes
        // already taken plus the limit stay within kMaxV2.
        const ssize_t got = ::recv(fd_, peeked, static_cast<size_t>(limit - header_.size()), MSG_PEEK);
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            fail(systemError(errno));
            return;
        }
        if (got == 0) {
            // A balancer's probe that connects and goes says nothing.
            if (header_.isEmpty())
                finish();
            else
                fail(tr2(QStringLiteral("the connection ended inside the header"),
                         QStringLiteral("соединение закончилось внутри заголовка")));
            return;
        }
        // The parser sees the header bytes already consumed and the peeked bytes as one buffer.
        const QByteArray seen = header_ + QByteArray(peeked, got);
        const proxy::Header header = proxy::parse(seen);
        // Only bytes of the header are taken from the socket.
        const qsizetype take =
            header.state == proxy::Header::State::Complete ? header.length - header_.size() : got;
        // With 10 bytes already taken, 40 peeked and a complete 28-byte header, take is 18 and the
        // 22 bytes after the header stay in the socket. An incomplete header consumes all 40.
        if (header.state != proxy::Header::State::Invalid) {
            // At least one byte is allocated, so data() is usable when take is 0.
            std::vector<char> sink(static_cast<size_t>(std::max<qsizetype>(take, 1)));
            // A short read of bytes that were just peeked counts as a broken header.
            if (take > 0 && ::recv(fd_, sink.data(), static_cast<size_t>(take), 0) != take) {
                fail(tr2(QStringLiteral("the header could not be read"), QStringLiteral("заголовок не прочитан")));
                return;
            }
            header_ += QByteArray(sink.data(), take);
        }
        switch (header.state) {
        case proxy::Header::State::Incomplete:
            return;
        case proxy::Header::State::Invalid:
            fail(header.problem);
            return;
        case proxy::Header::State::Complete:
            break;
        }
        // LOCAL is the balancer speaking for itself, such as a health check, and is closed without
        // a report.
        if (header.local) {
            finish();
            return;
        }
        // The descriptor must leave this reader's epoll registration first, or the connection's
        // add would find it already in the set and fail.
        release();
        const int fd = std::exchange(fd_, -1);
        // The phone's address from the header becomes the connection's session key.
        listener_.handOver(new TcpConnection(fd, header.source, listener_.poller()));
        deleteLater();
    }

    void fail(const QString& why)
    {
        // limited is false, so problems with a balancer's own connections are always reported.
        listener_.proxyProblem(QLatin1Char(' ') + balancer_ +
                                   tr2(QStringLiteral(" A connection of the load balancer is closed, its PROXY "
                                                      "protocol header is wrong: "),
                                       QStringLiteral(" Соединение балансировщика закрыто, его заголовок протокола "
                                                      "PROXY неверен: ")) +
                                   why,
                               false);
        finish();
    }

    // Safe to call twice: the second call only schedules deletion again.
    void finish()
    {
        release();
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        deleteLater();
    }

    int fd_ = -1;
    quint64 id_ = 0;
    QString balancer_;
    TcpListener& listener_;
    QByteArray header_;
};

// --- Poller ------------------------------------------------------------

Poller::Poller(QObject* parent) : QObject(parent)
{
    // Without an epoll set there is no notifier and every add fails.
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ >= 0) {
        // The epoll descriptor turns readable when any member has events, which wakes the event
        // loop once for all of them.
        notifier_ = new QSocketNotifier(epoll_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &Poller::dispatch);
    }
}

Poller::~Poller()
{
    if (epoll_ >= 0)
        ::close(epoll_);
}

bool Poller::add(int fd, std::uint32_t events, Member* member, quint64& id)
{
    if (epoll_ < 0)
        return false;
    // Ids start at 1 and never repeat, so 0 can mean "not registered".
    id = ++lastId_;
    epoll_event event{};
    event.events = events;
    event.data.u64 = id;
    // The kernel stores only the id, and the member is listed only after the kernel accepts the
    // descriptor.
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0)
        return false;
    members_.insert(id, member);
    return true;
}

void Poller::modify(int fd, std::uint32_t events, quint64 id)
{
    epoll_event event{};
    event.events = events;
    event.data.u64 = id;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
}

void Poller::remove(int fd, quint64 id)
{
    // Unlisting first drops any event for this id already fetched in the current round.
    members_.remove(id);
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

void Poller::dispatch()
{
    std::array<epoll_event, kEventsPerTurn> events;
    // A timeout of 0 never blocks. Events beyond kEventsPerTurn stay pending and keep the
    // descriptor readable for the next turn.
    const int n = ::epoll_wait(epoll_, events.data(), kEventsPerTurn, 0);
    for (int i = 0; i < n; ++i) {
        // A member removed earlier in this round is no longer listed.
        if (Member* member = members_.value(events[i].data.u64))
            member->onEvents(events[i].events);
    }
}

// --- TcpConnection ------------------------------------------------------

TcpConnection::TcpConnection(int fd, const QString& ip, Poller& poller, QObject* parent)
    : Connection(parent), fd_(fd), poller_(&poller)
{
    this->ip = ip;
    // A failed registration leaves the connection closed and failed from the start, so isOpen is
    // false.
    if (!poller.add(fd_, EPOLLIN, this, id_)) {
        ::close(fd_);
        fd_ = -1;
        failed_ = true;
    }
}

TcpConnection::~TcpConnection()
{
    if (fd_ >= 0) {
        if (poller_)
            poller_->remove(fd_, id_);
        ::close(fd_);
    }
}

// Rebuilds the whole mask from the flags: input while reading and not shutting, output while
// replies wait. With a mask of 0, epoll still reports hang-up and error.
void TcpConnection::updateInterest()
{
    if (fd_ < 0 || !poller_)
        return;
    std::uint32_t events = 0;
    if (reading_ && !shutting_)
        events |= EPOLLIN;
    if (writeWanted_)
        events |= EPOLLOUT;
    poller_->modify(fd_, events, id_);
}

// Sets taken_ so onEvents knows the bytes were claimed, and reads at most one chunk per call.
void TcpConnection::takeReceived(QByteArray& buffer)
{
    taken_ = true;
    if (!inbox_.isEmpty()) {
        buffer += inbox_;
        inbox_.clear();
    }
    if (fd_ < 0 || peerClosed_ || failed_)
        return;
    const ssize_t got = ::recv(fd_, scratch(), kReadChunk, 0);
    // Only the first successful read is checked for a PROXY header; the callback is cleared
    // whatever that read holds.
    if (got > 0 && proxyRefused_) {
        const auto refused = std::exchange(proxyRefused_, nullptr);
        if (proxy::looksLikeHeader(QByteArrayView(scratch(), got))) {
            // Only the balancers named in PROXYFROM may say whose
            // connection it is; nothing of it reaches the session.
            refused(tr2(QStringLiteral(" A PROXY protocol header from an address not in PROXYFROM: the connection "
                                       "is closed"),
                        QStringLiteral(" Заголовок протокола PROXY с адреса, которого нет в PROXYFROM: соединение "
                                       "закрыто")));
            // The rejected bytes are never appended to buffer, and onEvents reports the close once
            // the handler returns.
            peerClosed_ = true;
            return;
        }
    }
    if (got > 0) {
        buffer.append(scratch(), got);
    } else if (got == 0) {
        peerClosed_ = true;
    } else if (errno == ECONNRESET) {
        // A reset counts as the peer closing, with no error text.
        peerClosed_ = true;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        // Other errors are failures with their text; a would-block or interrupted read changes
        // nothing.
        failed_ = true;
        error_ = systemError(errno);
    }
}

void TcpConnection::onEvents(std::uint32_t events)
{
    // Writing can finish a shutting connection, hence the fd_ check after it.
    if (events & EPOLLOUT)
        writeQueued();
    if (fd_ < 0)
        return;
    if (shutting_) {
        // Only the rest of the output matters now.
        if (events & (EPOLLERR | EPOLLHUP))
            finish();
        return;
    }
    if (reading_ && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
        // Cleared before the signal, so a handler that calls takeReceived can be told from one
        // that ignores it.
        taken_ = false;
        emit received();
        if (fd_ < 0 || shutting_)
            return;
        if (!taken_) {
            // Nobody wants this connection's bytes: read and drop them.
            QByteArray dropped;
            takeReceived(dropped);
        }
    } else if (events & (EPOLLHUP | EPOLLERR)) {
        // Not reading (the phone's output is full) and the connection is
        // gone both ways.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
        // Reset and broken pipe count as an ordinary close by the peer; any other pending error is
        // a failure.
        if (error != 0 && error != ECONNRESET && error != EPIPE) {
            failed_ = true;
            error_ = systemError(error);
        } else {
            peerClosed_ = true;
        }
    }
    // error_ is empty unless a failure set it.
    if (peerClosed_ || failed_)
        emit closedByPeer(error_);
}

void TcpConnection::send(const QByteArray& reply)
{
    if (fd_ < 0 || failed_ || reply.isEmpty())
        return;
    // With nothing queued, the reply is tried directly; whatever remains goes to the queue, which
    // keeps replies in order.
    if (out_.empty()) {
        const ssize_t sent = ::send(fd_, reply.constData(), static_cast<size_t>(reply.size()), MSG_NOSIGNAL);
        if (sent == reply.size())
            return;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            fail(systemError(errno));
            return;
        }
        // A would-block result of -1 counts as 0 bytes sent.
        offset_ = std::max<ssize_t>(sent, 0);
    }
    out_.push_back(reply);
    // A 1000-byte reply with 600 bytes sent gives offset_ 600 and, being the only entry, adds 400
    // to unsent_.
    unsent_ += reply.size() - (out_.size() == 1 ? offset_ : 0);
    if (!writeWanted_) {
        writeWanted_ = true;
        updateInterest();
    }
}

void TcpConnection::writeQueued()
{
    while (fd_ >= 0 && !out_.empty()) {
        // Sends up to kWriteVectors queued replies per sendmsg, repeating until the queue empties
        // or the socket would block.
        std::array<iovec, kWriteVectors> vectors;
        int count = 0;
        for (auto it = out_.begin(); it != out_.end() && count < kWriteVectors; ++it, ++count) {
            const qsizetype skip = count == 0 ? offset_ : 0;
            vectors[count].iov_base = const_cast<char*>(it->constData() + skip);
            vectors[count].iov_len = static_cast<size_t>(it->size() - skip);
        }
        msghdr message{};
        message.msg_iov = vectors.data();
        message.msg_iovlen = static_cast<size_t>(count);
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE.
        ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                return;
            fail(systemError(errno));
            return;
        }
        unsent_ -= sent;
        // 700 bytes sent over replies of 500 and 400 with offset_ 0 pops the first reply and
        // leaves offset_ at 200.
        while (sent > 0 && !out_.empty()) {
            const qsizetype left = out_.front().size() - offset_;
            if (sent >= left) {
                sent -= left;
                out_.pop_front();
                offset_ = 0;
            } else {
                offset_ += sent;
                sent = 0;
            }
        }
    }
    if (fd_ < 0)
        return;
    // Reached only with an empty queue: output interest is dropped, and a pending shut can now
    // close.
    writeWanted_ = false;
    updateInterest();
    if (shutting_) {
        finish();
        return;
    }
    emit drained();
}

void TcpConnection::setReading(bool on)
{
    if (reading_ == on)
        return;
    reading_ = on;
    updateInterest();
}

void TcpConnection::fail(const QString& why)
{
    // Only the first failure is kept.
    if (failed_)
        return;
    failed_ = true;
    error_ = why;
    // Queued output can no longer be sent, so it is dropped.
    out_.clear();
    unsent_ = 0;
    // During a shut, a failure closes at once without closedByPeer.
    if (shutting_) {
        finish();
        return;
    }
    // Told from the event loop, never from inside the call that sent.
    QMetaObject::invokeMethod(
        this, [this] { emit closedByPeer(error_); }, Qt::QueuedConnection);
}

void TcpConnection::shut(int graceMs, CloseReason)
{
    if (shutting_)
        return;
    shutting_ = true;
    // With nothing left to write, or no usable socket, the connection closes now. Otherwise input
    // stops and output continues until the queue empties or graceMs passes.
    if (out_.empty() || failed_ || fd_ < 0) {
        finish();
        return;
    }
    updateInterest();
    grace_ = new QTimer(this);
    grace_->setSingleShot(true);
    // finish may run from both the timer and writeQueued; its fd_ check makes the second run
    // harmless.
    connect(grace_, &QTimer::timeout, this, &TcpConnection::finish);
    grace_->start(graceMs);
}

void TcpConnection::finish()
{
    if (fd_ >= 0) {
        if (poller_)
            poller_->remove(fd_, id_);
        // Draining is skipped when the peer is gone or the socket failed. It stops at
        // kDrainBeforeClose bytes or when nothing more waits.
        if (!failed_ && !peerClosed_) {
            // What the phone sent and nobody read would turn the close into
            // a reset, which can cost the phone the replies before it.
            qsizetype drained = 0;
            while (drained < kDrainBeforeClose) {
                const ssize_t got = ::recv(fd_, scratch(), kReadChunk, MSG_DONTWAIT);
                if (got <= 0)
                    break;
                drained += got;
            }
        }
        ::close(fd_);
        fd_ = -1;
    }
    out_.clear();
    unsent_ = 0;
    // Every path through shut ends here, so a shut connection deletes itself on a later turn.
    deleteLater();
}

// --- TcpListener ----------------------------------------------------------

TcpListener::TcpListener(QObject* parent) : QObject(parent), poller_(new Poller(this)) {}

TcpListener::~TcpListener()
{
    close();
}

bool TcpListener::listen(quint16 port, int backlog, QString* error, const QList<QHostAddress>& addresses)
{
    // Earlier sockets are closed and port_ reset first, so a failed listen leaves nothing open.
    close();
    // No addresses means one socket on 0.0.0.0.
    const QList<QHostAddress> wanted = addresses.isEmpty() ? QList<QHostAddress>{QHostAddress(QHostAddress::AnyIPv4)}
                                                           : addresses;
    for (const QHostAddress& address : wanted) {
        QString reason;
        // A free port taken on the first address is the port of the rest.
        const int fd = tcp::openListening(address, port_ != 0 ? port_ : port, backlog, &reason);
        if (fd < 0) {
            if (error)
                *error = address.toString() + QStringLiteral(": ") + reason;
            close();
            return false;
        }
        // With port 0, the kernel picks a port on the first address; later addresses reuse it
        // through port_.
        if (port_ == 0)
            port_ = tcp::boundPort(fd);
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { acceptWaiting(fd); });
        sockets_.push_back({fd, notifier});
    }
    // Reserves one descriptor, which shedOne gives up when the process runs out.
    spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return true;
}

void TcpListener::setProxyFrom(const QList<quint32>& addresses)
{
    proxyFrom_ = QSet<quint32>(addresses.begin(), addresses.end());
}

void TcpListener::handOver(Connection* connection)
{
    // Without a receiver, the connection is shut at once, which deletes it.
    if (incoming_)
        incoming_(connection);
    else
        connection->shut(0, CloseReason::Closed);
}

void TcpListener::proxyProblem(const QString& text, bool limited)
{
    // Lines about connections from anywhere come at most once a second;
    // those about the balancers' own connections always.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Three limited lines within a second and a fourth after it: the first is reported, the next
    // two are counted, and the fourth carries "(2 more since the last report)".
    if (limited && now - lastProxyReportMs_ < 1000) {
        ++proxyUnreported_;
        return;
    }
    QString line = text;
    if (limited) {
        lastProxyReportMs_ = now;
        if (proxyUnreported_ > 0)
            line += tr2(QStringLiteral(" (%1 more since the last report)"), QStringLiteral(" (еще %1 с прошлого сообщения)"))
                        .arg(std::exchange(proxyUnreported_, 0));
    }
    if (problem_)
        problem_(line);
}

void TcpListener::close()
{
    // Balancers' connections whose header is not read yet go with it.
    for (ProxyHeaderReader* reader : QSet<ProxyHeaderReader*>(readers_))
        delete reader;
    // The loop walked a copy because each destructor removes its own entry from readers_.
    readers_.clear();
    // exchange empties sockets_ before closing, so isListening turns false and notifierOf finds
    // none of these sockets.
    for (const Listening& socket : std::exchange(sockets_, {})) {
        delete socket.notifier;
        ::close(socket.fd);
    }
    if (spare_ >= 0)
        ::close(spare_);
    spare_ = -1;
    // Port 0 lets the next listen take the requested port rather than the last bound one.
    port_ = 0;
}

QSocketNotifier* TcpListener::notifierOf(int fd) const
{
    for (const Listening& socket : sockets_) {
        if (socket.fd == fd)
            return socket.notifier;
    }
    return nullptr;
}

void TcpListener::acceptWaiting(int listening)
{
    // The loop ends once this socket is no longer listed, as after close().
    for (int i = 0; i < kAcceptsPerTurn && notifierOf(listening); ++i) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd =
            ::accept4(listening, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            switch (errno) {
            case EAGAIN:
#if EAGAIN != EWOULDBLOCK
            case EWOULDBLOCK:
#endif
                return;
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                // Only the one connection failed, so the loop tries the next.
                continue;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            // Out of descriptors or memory: shedOne drops one waiting connection, and the loop
            // goes on unless the notifier was paused.
            case ENOMEM: {
                shedOne(listening);
                const QSocketNotifier* notifier = notifierOf(listening);
                if (!notifier || !notifier->isEnabled())
                    return;
                continue;
            }
            default:
                reportProblem(tr2(QStringLiteral(" Accepting a connection failed: %1"),
                                  QStringLiteral(" Не удалось принять соединение: %1"))
                                  .arg(systemError(errno)));
                return;
            }
        }
        tcp::configureAccepted(fd);
        const tcp::Peer peer = tcp::peerOf(address);
        if (peer.ip.isEmpty()) {
            // Sessions, and the rows that name them, are keyed by an IPv4
            // address.
            ::close(fd);
            proxyProblem(QLatin1Char(' ') + peer.text +
                             tr2(QStringLiteral(" An IPv6 phone is refused: phones are told apart by their IPv4 "
                                                "address"),
                                 QStringLiteral(" Телефон по IPv6 отклонен: телефоны различаются по адресу IPv4")),
                         true);
            continue;
        }
        // proxyFrom_ holds host-order addresses, the same order as peer.ipv4.
        if (proxyFrom_.contains(peer.ipv4)) {
            // The reader is parented to the listener and deletes itself when done.
            new ProxyHeaderReader(fd, peer.ip, *this);
            continue;
        }
        auto* connection = new TcpConnection(fd, peer.ip, *poller_);
        // A direct connection is checked for a PROXY header only when balancers are configured.
        if (!proxyFrom_.isEmpty()) {
            // The lambda keeps its own copy of the address, since peer is gone when the lambda
            // runs.
            const QString peerText = peer.ip;
            connection->refuseProxyHeader(
                [this, peerText](const QString& why) { proxyProblem(QLatin1Char(' ') + peerText + why, true); });
        }
        handOver(connection);
    }
}

void TcpListener::shedOne(int listening)
{
    // Counts every attempt, reported or not; reportProblem resets the count when a line goes out.
    ++shedSinceReport_;
    bool shed = false;
    // Giving up the spare frees one descriptor, enough to accept the oldest waiting connection and
    // close it at once; the spare is then taken back.
    if (spare_ >= 0) {
        ::close(spare_);
        spare_ = -1;
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            shed = true;
        }
        spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    reportProblem(tr2(QStringLiteral(" Connections are refused: the program has no file descriptor "
                                     "left (limit %1); %2 refused since the last report"),
                      QStringLiteral(" Соединения отклоняются: у программы не осталось файловых "
                                     "дескрипторов (предел %1); отклонено с прошлого сообщения: %2"))
                      .arg(static_cast<qulonglong>(limit.rlim_cur))
                      .arg(shedSinceReport_));
    QSocketNotifier* notifier = notifierOf(listening);
    // When nothing was shed, the notifier pauses for kAcceptRestMs; the QPointer covers the
    // notifier being deleted meanwhile.
    if (!shed && notifier) {
        // Nothing could be freed: rest a moment rather than spin.
        notifier->setEnabled(false);
        QPointer<QSocketNotifier> resting(notifier);
        QTimer::singleShot(kAcceptRestMs, this, [resting] {
            if (resting)
                resting->setEnabled(true);
        });
    }
}

void TcpListener::reportProblem(const QString& text)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Lines within kProblemReportMs of the last report are dropped; the shed count keeps growing,
    // so the next line shows the total.
    if (now - lastProblemMs_ < kProblemReportMs)
        return;
    lastProblemMs_ = now;
    shedSinceReport_ = 0;
    if (problem_)
        problem_(text);
}

}  // namespace pelmora
