#pragma once
// One phone's connection, whatever carries it: a TCP socket on the phone
// port or a WebSocket of the browser app. The session server sees only
// this: bytes in, whole replies out, the peer's address, closing, and how
// much output the phone has not taken yet. Nothing above it knows which
// transport a phone uses.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>

namespace pelmora {

// Why the server closes a connection. A WebSocket tells the browser (its
// close code); the phone port's protocol has no way to say it.
enum class CloseReason {
    Closed,       // as such: the phone is told nothing more
    Replaced,     // a new connection from the same address took the session
    Full,         // every slot is taken
    PermitEnded,  // the login permit, the day or the account's ban ran out
    ByOperator,   // the operator or the mobile administrator closed it
    Stopping,     // the server stops
    Refused,      // the phone broke the protocol's rules
};

class Connection : public QObject {
    Q_OBJECT
public:
    explicit Connection(QObject* parent = nullptr) : QObject(parent) {}
    ~Connection() override = default;

    // The session key: the peer's IPv4 address in dotted text, read once
    // when the connection is accepted. Empty when the peer has none.
    QString ip;
    // Set once the session server has started closing it: from then on it
    // matches no address and takes no output but what is held.
    bool closing = false;

    // What kind of transport, for report lines and the metrics ("tcp", "websocket").
    virtual const char* kind() const = 0;

    // Appends every byte received so far to `buffer` and forgets them.
    virtual void takeReceived(QByteArray& buffer) = 0;
    // Sends one whole reply; what the system cannot take at once is kept
    // and sent as the phone reads.
    virtual void send(const QByteArray& reply) = 0;
    // Bytes given to send() that the phone has not taken yet.
    virtual qint64 unsentBytes() const = 0;
    // Back-pressure: while off, nothing more is read from the phone (a
    // transport that cannot stop its peer keeps what comes, and received()
    // still fires).
    virtual void setReading(bool on) = 0;
    // Still connected to the peer.
    virtual bool isOpen() const = 0;
    // Sends what is left, then closes; gives up after the grace time. The
    // connection deletes itself once closed.
    virtual void shut(int graceMs) = 0;

    // Output held behind a reply whose content is not made yet (a picture
    // being scaled, a delayed answer), in order. A reply still being made
    // has no bytes yet (ready false); its id names it when they come.
    struct Held {
        quint64 id = 0;
        QByteArray bytes;
        bool ready = false;
    };
    std::deque<Held> held;
    // Closed by the server while output was held: shut once it is sent.
    bool shutWhenSent = false;
    // Why the server closes it (set before shut()).
    CloseReason closeReason = CloseReason::Closed;
    // Bytes of the held replies that are ready.
    qint64 heldBytes = 0;
    // Delayed replies among the held ones: the phone's commands wait.
    int delayedReplies = 0;
    // The phone's commands wait for its output to drain; `fullSpell` names
    // the spell, so a timer of an earlier one finds nothing to do.
    bool waitingForOutput = false;
    quint64 fullSpell = 0;
    // Its messages are being cut and run right now (a command's reply
    // sent at once must not start a second round inside the first).
    bool cutting = false;
    // Database jobs of its commands not finished yet: its later commands
    // wait unread until they are.
    int databaseJobs = 0;

signals:
    // Bytes arrived: takeReceived() has them.
    void received();
    // Everything given to send() has gone out.
    void drained();
    // The peer closed the connection or it failed; `error` is empty for
    // an orderly close, else the reason.
    void closedByPeer(const QString& error);
};

}  // namespace pelmora
