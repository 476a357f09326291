#pragma once
// The phone port: a listening TCP socket and its connections, on plain
// non-blocking sockets. All connections of a listener share one epoll set,
// and the event loop watches only that set's descriptor: a wake-up costs
// the same with ten phones as with ten thousand, a reply is one send() and
// a read one recv(), and nothing is toggled per request.
#include "server/Connection.h"
#include "server/ProxyHeader.h"

#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace pelmora {

// An epoll set watched by the event loop through one notifier. Each
// member is named by a number, so an event for a member that went away in
// the same round finds nobody.
class Poller : public QObject {
    Q_OBJECT
public:
    class Member {
    public:
        virtual ~Member() = default;
        virtual void onEvents(std::uint32_t events) = 0;
    };

    explicit Poller(QObject* parent = nullptr);
    ~Poller() override;

    // A number for add(); false when the set could not take the descriptor.
    bool add(int fd, std::uint32_t events, Member* member, quint64& id);
    void modify(int fd, std::uint32_t events, quint64 id);
    void remove(int fd, quint64 id);

private:
    void dispatch();

    int epoll_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QHash<quint64, Member*> members_;
    quint64 lastId_ = 0;
};

class TcpConnection final : public Connection, private Poller::Member {
    Q_OBJECT
public:
    // Takes the accepted descriptor; `ip` is the peer's address text.
    TcpConnection(int fd, const QString& ip, Poller& poller, QObject* parent = nullptr);
    ~TcpConnection() override;

    const char* kind() const override { return "tcp"; }
    void takeReceived(QByteArray& buffer) override;
    void send(const QByteArray& reply) override;
    qint64 unsentBytes() const override { return unsent_; }
    void setReading(bool on) override;
    bool isOpen() const override { return fd_ >= 0 && !failed_; }
    void shut(int graceMs, CloseReason reason) override;
    // A connection that does not come from a balancer: its first bytes
    // must not be a PROXY header (the connection is then closed and
    // `refused` told why).
    void refuseProxyHeader(std::function<void(const QString&)> refused) { proxyRefused_ = std::move(refused); }
    // The socket, for its options.
    int descriptor() const { return fd_; }

private:
    void onEvents(std::uint32_t events) override;
    void updateInterest();
    void writeQueued();
    void fail(const QString& why);
    void finish();

    int fd_ = -1;
    QPointer<Poller> poller_;
    quint64 id_ = 0;
    bool reading_ = true;
    bool writeWanted_ = false;
    bool shutting_ = false;
    bool failed_ = false;
    bool peerClosed_ = false;
    bool taken_ = false;
    QString error_;
    // Replies the system has not taken yet, the first one from `offset_`.
    std::deque<QByteArray> out_;
    qsizetype offset_ = 0;
    qint64 unsent_ = 0;
    // Bytes read while nobody took them (no session for the address).
    QByteArray inbox_;
    QTimer* grace_ = nullptr;
    std::function<void(const QString&)> proxyRefused_;
};

class ProxyHeaderReader;

// The listening sockets of the phone port (every IPv4 address, or the
// addresses given), their connections all on one poller. Accepting never
// stops: when the process is out of descriptors, a spare one kept for that
// purpose is closed to accept the waiting connection and shut it at once,
// so the queue drains and the port stays alive; each such spell is
// reported once. A peer on IPv6 is served only as an IPv4 address (mapped,
// or the loopback as 127.0.0.1): sessions are keyed by IPv4 addresses.
class TcpListener : public QObject {
    Q_OBJECT
public:
    using Incoming = std::function<void(Connection* connection)>;
    using Problem = std::function<void(const QString& text)>;

    explicit TcpListener(QObject* parent = nullptr);
    ~TcpListener() override;

    // Each accepted connection, owned by the caller from then on.
    void setIncoming(Incoming incoming) { incoming_ = std::move(incoming); }
    // A report line about accepting (descriptors exhausted, a system error).
    void setProblem(Problem problem) { problem_ = std::move(problem); }

    // False (with the system's reason in `error`) when the port cannot be
    // opened on one of `addresses` (none: every IPv4 address); nothing
    // listens then. Up to `backlog` connections may wait to be accepted on
    // each. Port 0 takes a free port, the same on every address.
    bool listen(quint16 port, int backlog, QString* error = nullptr, const QList<QHostAddress>& addresses = {});
    // Connections from these addresses (IPv4, host order) are a load
    // balancer's: each is held until its PROXY header is read, then
    // handed over with the phone's address from the header. A missing,
    // malformed or too long header closes it with a report line (a
    // balancer's health check, LOCAL, closes quietly). A header on a
    // connection from any other address closes that connection.
    void setProxyFrom(const QList<quint32>& addresses);
    void close();
    bool isListening() const { return !sockets_.empty(); }
    quint16 port() const { return port_; }
    Poller& poller() { return *poller_; }

private:
    friend class ProxyHeaderReader;
    struct Listening {
        int fd = -1;
        QSocketNotifier* notifier = nullptr;
    };
    void acceptWaiting(int fd);
    void handOver(Connection* connection);
    void proxyProblem(const QString& text, bool limited);
    void shedOne(int fd);
    QSocketNotifier* notifierOf(int fd) const;
    void reportProblem(const QString& text);

    std::vector<Listening> sockets_;
    int spare_ = -1;
    quint16 port_ = 0;
    Poller* poller_ = nullptr;
    Incoming incoming_;
    Problem problem_;
    qint64 lastProblemMs_ = 0;
    int shedSinceReport_ = 0;
    QSet<quint32> proxyFrom_;
    QSet<ProxyHeaderReader*> readers_;
    qint64 lastProxyReportMs_ = 0;
    int proxyUnreported_ = 0;
};

}  // namespace pelmora
