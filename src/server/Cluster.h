#pragma once
// Several phone servers on one database. Each server has a name
// (SERVERNAME), marks the ACTIVCONNECT rows it writes with it (AC_SERVER)
// and renews a heartbeat row (SERVERBEAT) on every supervision tick. A
// server touches only its own rows, and those of a server whose heartbeat
// is older than the lease. What one server must do for a phone another
// server holds (close it, close an account's phones, switch logins) is a
// SERVERCOMMAND row for that server plus the event its insert posts; the
// server named acts on it and deletes it.
//
// A server on the embedded database (which one program alone can open)
// claims no name and changes nothing in the database: it owns every row,
// as one server always did. So does one server alone on a Firebird
// server, in what phones and the operator see: its rows are all the rows
// there are, and it never writes a command.
#include "server/LoginRows.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

namespace pelmora {

class ProgramState;
class Runner;
class SessionServer;
struct TClientPelmora;

class Cluster : public QObject {
    Q_OBJECT
public:
    // A server whose heartbeat is older than this is taken for dead: a
    // live one removes its connections. The heartbeat is renewed every 5
    // seconds; six ticks leave room for ticks held up by a database server
    // restarting, a phone's command waiting on a locked row or a busy
    // machine, while a crashed server's phones (which reconnect through
    // the balancer at once) find their old address free well within a
    // minute.
    static constexpr int kLeaseSeconds = 30;
    // How long a start waits for a holder's attachment to leave the
    // database server before it takes the name for held.
    static constexpr int kClaimWaitSeconds = 10;
    static const QString kCommandEvent;

    // A phone logged in on another live server.
    struct RemotePhone {
        QString ip;
        QString name;
        QString server;
        QString since;  // AC_DATATIME
        QString ban;    // the account's TC_ZABORONADATA
    };

    Cluster(SessionServer& server, ProgramState& state, QObject* parent = nullptr);

    // The name in use since the last claim (empty before).
    const QString& name() const { return name_; }
    // True between a successful start and the stop.
    bool running() const { return running_; }
    // True once the server was started under a name: its rows carry it
    // from then on. holdsName() is false again after the stop (or when
    // another server took the name over).
    bool named() const { return named_; }
    bool holdsName() const { return !token_.isEmpty(); }
    // Tests shorten the lease.
    void setLeaseSeconds(int seconds) { leaseSeconds_ = seconds; }
    int leaseSeconds() const { return leaseSeconds_; }

    // Adds what servers sharing the database need where it is missing: the
    // column AC_SERVER, the tables SERVERBEAT and SERVERCOMMAND and the
    // trigger of the latter. Report lines for what was added.
    void prepareDatabase();
    // Claims `name` with a new heartbeat row. False, with the reason in
    // `refusal`, when a server whose lease has not run out holds it and
    // its attachment is still on the database server after
    // claimWaitSeconds() (the attachment of a process just killed takes a
    // moment to go).
    bool claim(const QString& name, QString* refusal);
    void setClaimWaitSeconds(int seconds) { claimWaitSeconds_ = seconds; }
    int claimWaitSeconds() const { return claimWaitSeconds_; }
    // Gives the name back after a start that failed: only the heartbeat
    // row goes.
    void releaseClaim() noexcept;
    // The server starts serving: its rows left by an earlier run under
    // the same name go, and so do rows of no live server (those of older
    // program versions included).
    void startServing();
    // A server that shares its database with nobody (the embedded one)
    // starts serving: every row left is an earlier run's and goes, and
    // the rows it writes carry no name.
    void startAlone();
    // The server stops: its connections, its commands and its heartbeat go.
    void leave();

    // The supervision tick: renews the heartbeat, removes the rows of
    // servers whose lease ran out and runs the commands left for this
    // server. A server that finds it overran its own lease (its last
    // renewal longer ago than the lease, or its heartbeat taken by another
    // server) fences itself first: it closes its client sessions and
    // writes none of their rows back, and serves on under a renewed
    // heartbeat (or stops, with nameLost, when another server took its
    // name).
    void tick();
    // True when the heartbeat was last renewed longer ago than the lease,
    // by this process's own clock.
    bool overran() const;
    // Runs and deletes the commands for this server.
    void runCommands();

    // The owner of the address's row: nullopt when there is none, an
    // empty text for a row of no server.
    struct RowOwner {
        QString server;
        QString name;
    };
    std::optional<RowOwner> rowOwner(const QString& ip);
    // What the login worker needs to write the rows of sessions that
    // logged in (loginrows::record): kept when the address has its row
    // here already, taken over when another server has it, none written
    // when this server overran its lease (the loop then calls fence()).
    loginrows::Writer loginWriter() const;
    // Closes this server's client sessions and renews its heartbeat after
    // it was held up beyond its lease (see tick()).
    void fence();

    // Other live servers (names), and their logged-in phones.
    QStringList otherServers();
    QVector<RemotePhone> remotePhones();
    // The account name of the phone at `ip` on another live server.
    std::optional<QString> remoteClient(const QString& ip);
    // The same look-up made on another runner (a database worker's): takes
    // what it needs of this server now and touches nothing of it later.
    using RemoteLookup = std::function<std::optional<QString>(Runner& runner, const QString& ip)>;
    RemoteLookup remoteLookup() const;
    // Leaves `command` for every other live server; false when there is
    // none.
    bool broadcast(const QString& command, const QString& value = QString());

    static QString closeIpCommand() { return QStringLiteral("CLOSEIP"); }
    static QString closeGroupCommand() { return QStringLiteral("CLOSEGROUP"); }
    static QString closeAllCommand() { return QStringLiteral("CLOSEALL"); }
    static QString accessCommand() { return QStringLiteral("ACCESS"); }
    static QString takeOverCommand() { return QStringLiteral("TAKEOVER"); }

signals:
    // Another server with this name holds the heartbeat: this one must stop.
    void nameLost();

private:
    bool claimOnce(const QString& name, QString* refusal);
    void command(const QString& server, const QString& command, const QString& value);
    void act(const QString& command, const QString& value, const QString& from);
    void sweep();
    void report(const QString& english, const QString& russian);

    SessionServer& server_;
    ProgramState& state_;
    QString name_;
    QString token_;
    QElapsedTimer sinceBeat_;  // since the last renewal of the heartbeat
    int leaseSeconds_ = kLeaseSeconds;
    int claimWaitSeconds_ = kClaimWaitSeconds;
    bool running_ = false;
    bool named_ = false;
    bool acting_ = false;
};

}  // namespace pelmora
