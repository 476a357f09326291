#pragma once
// The transport of the phone server: the listening socket, the session
// slots, the cutting of each connection's bytes into messages at "@", the
// wire encodings with their traffic counters, the status bar texts of the
// server and the disconnect sequence.
#include "server/Connection.h"
#include "server/DatabaseWorkers.h"
#include "server/Session.h"
#include "server/WebAccess.h"
#include "server/WebRoutes.h"
#include "server/WriteRate.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace pelmora {

class Cluster;
class ProgramState;
class PictureWorker;
struct PhoneSession;
class TcpListener;
class WebPhoneServer;
struct PictureTraffic;

// The database jobs of one connection; when it closes with jobs in flight,
// the database part of its disconnect sequence waits here for them, so
// that the rows a job writes for the session are removed after it.
struct DatabaseTrack {
    int jobs = 0;
    std::function<void()> afterJobs;
    std::vector<std::function<void()>> then;
};

class SessionServer : public QObject {
    Q_OBJECT
public:
    // Bytes a session may hold without an "@"; past this it is closed.
    static constexpr qsizetype kMaxBuffer = 64 * 1024;
    // Output a phone may leave unread (replies not taken, pictures held for
    // it). At this much the server stops reading that phone's commands
    // until it has taken its replies: a phone that asks without reading
    // cannot make the server keep its answers without end. The largest
    // reply, an item detail with its picture, is far smaller.
    static constexpr qint64 kMaxUnsent = 1024 * 1024;
    // A phone whose output stays full this long is closed: a phone on a
    // slow line takes a megabyte in far less, one that stopped reading
    // never does.
    static constexpr int kFullOutputMs = 60000;
    // A connection closed while it still has output gets this long to
    // send it.
    static constexpr int kCloseGraceMs = 10000;

    using MessageHandler = std::function<void(const QString& ip, const QString& text)>;
    using Clock = std::function<QDateTime()>;

    explicit SessionServer(ProgramState& state, QObject* parent = nullptr);
    ~SessionServer() override;

    ProgramState& state() { return state_; }
    // This server among the servers sharing its database.
    Cluster& cluster() { return *cluster_; }
    // The command interpreter: called once per decoded message.
    void setMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }
    // The time every permit is measured with (tests move it forward).
    void setClock(Clock clock) { clock_ = std::move(clock); }
    QDateTime now() const;
    // How long a phone's output may stay full (tests shorten it).
    void setFullOutputTimeout(int ms) { fullOutputMs_ = ms; }

    // --- Listening -------------------------------------------------------
    // Listens on `addresses` (none: every IPv4 address); false when the
    // port cannot be opened on one of them (the address and the system's
    // reason in `error`). Up to `backlog` connections may wait to be
    // accepted (the system caps it): phones that connect all at once are
    // not turned away.
    bool listen(quint16 port, int backlog, QString* error = nullptr, const QList<QHostAddress>& addresses = {});
    // Stops listening (the phone port and the web port) and drops every
    // connection without its disconnect sequence; slots keep their content
    // until the table is rebuilt.
    void stopListening();
    bool isListening() const;
    // The load balancers (IPv4, host order) whose connections start with
    // a PROXY protocol header naming the phone (on the web port, or the
    // last hop of X-Forwarded-For or Forwarded); empty: none.
    void setProxyFrom(const QList<quint32>& addresses);
    quint16 serverPort() const;

    // The browser app's port (HTTP, or HTTPS with a certificate and key):
    // its WebSockets are phones like those of the phone port. False with
    // the reason in `error` when it cannot be opened.
    // `addresses` as for listen(): empty listens on every address.
    bool listenWeb(quint16 port, const QString& certificatePath, const QString& keyPath, QString* error,
                   const QList<QHostAddress>& addresses = {});
    void stopListeningWeb();
    // The web port's server; none until listenWeb() first ran.
    WebPhoneServer* web() const { return web_.get(); }
    // Endpoints the web port answers beside the app (health, metrics…).
    WebRoutes& webRoutes() { return webRoutes_; }
    // The browser app's guest and resume tokens (kept across server starts).
    WebAccess& webAccess() { return webAccess_; }

    // A connection of any transport, as it is accepted: the session server
    // owns it from now on.
    void acceptConnection(Connection* connection);

    // --- Slots -----------------------------------------------------------
    void rebuildSlots(int count, const QDateTime& start) { slots_.rebuild(count, start); }
    SlotTable& slotTable() { return slots_; }
    const SlotTable& slotTable() const { return slots_; }
    int FindSlot(const QString& ip) const { return slots_.find(ip); }
    int AllocateSlot(const QString& ip);
    int CountSessions() const { return slots_.countSessions(); }

    // The first open connection from ip, in the order of acceptance; a
    // connection that is closing never matches.
    Connection* FindConnection(const QString& ip) const;
    // Bytes of output the open connection of ip keeps for the phone: those
    // it has not taken and those held behind a reply being made; -1 without
    // a connection.
    qint64 outputKept(const QString& ip) const;
    // Open connections (not closing) by their transport's kind.
    QHash<QString, int> connectionsByKind() const;
    // Closes the connection of a session; its disconnect sequence has run
    // when this returns.
    void CloseSession(const QString& ip, CloseReason reason = CloseReason::Closed);
    // Closes every connected phone and client session (administrators
    // stay), in slot order.
    void closeClientSessions(CloseReason reason);
    // The most slots connections that have not logged in may hold: half
    // of them, at least one.
    int greetingSlots() const;

    // --- Write rate ------------------------------------------------------
    // How many messages and comments a session may write: `perSecond`
    // (0: no limit) with bursts of `burst`.
    void setWriteRate(int perSecond, int burst) { writeRate_.set(perSecond, burst); }
    // Takes one write for the session at ip; false, with a report line (at
    // most one a second per session), when it writes faster than allowed.
    bool mayWrite(const QString& ip);

    // --- Encodings and sending ------------------------------------------
    QByteArray EncodeText(const QString& text, const QString& ip);
    QString DecodeText(QByteArrayView frame);
    void SendReply(const QString& ip, const QString& text);
    // Sends markup as it is, followed by "@"; the caller counts its encoded
    // fields (EncodeText) and picture bytes (countOutbound).
    void SendRaw(const QString& ip, QByteArray markup);
    // Sends an encoded reply after delayMs. The reply keeps its place in
    // the phone's output; until it is sent the phone's later commands wait
    // unread and its later replies queue behind it. Other phones are served
    // as usual.
    void SendReplyAfter(const QString& ip, const QString& text, int delayMs);
    // Sends a reply that carries the picture file at path made for
    // targetSize: compose turns the JPEG (empty: no picture) into the markup,
    // sent as by SendRaw. A picture that is not cached is made on a worker
    // thread; the reply keeps its place in the phone's output meanwhile, the
    // replies sent to that phone after it wait behind it, and every other
    // phone is served as usual. compose runs only while the connection is
    // open.
    using PictureComposer = std::function<QByteArray(const QByteArray& jpeg)>;
    void SendPictureReply(const QString& ip, const QString& path, int targetSize, PictureComposer compose);
    PictureWorker& pictures() { return *pictures_; }
    // Adds outbound bytes to TotalOut and to the first session of ip.
    void countOutbound(const QString& ip, qint32 bytes);
    // Adds a picture's two amounts: traffic.totalOut to TotalOut and
    // traffic.trafficOut to the first session of ip.
    void countOutbound(const QString& ip, const PictureTraffic& traffic);

    // --- Counters and status texts ---------------------------------------
    qint32 totalIn() const { return totalIn_; }
    qint32 totalOut() const { return totalOut_; }
    qint32 scanCount() const { return scanCount_; }
    // Status bar panels 1 to 4 as they read now.
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);

    // --- Server state ------------------------------------------------------
    bool accessOpen() const { return accessOpen_; }
    void setAccessOpen(bool open) { accessOpen_ = open; }
    qint32 lastPushedNP() const { return lastPushedNP_; }
    void setLastPushedNP(qint32 np) { lastPushedNP_ = np; }

    // True while the connection with the database is lost: client logins
    // are refused, and a client phone that sends a command is disconnected
    // without an answer, so no phone takes a write that was not made for
    // one that was.
    bool databaseLost() const { return databaseLost_; }
    void setDatabaseLost(bool lost)
    {
        // Back after a loss: the database workers attach again.
        if (databaseLost_ && !lost)
            ++databaseEpoch_;
        databaseLost_ = lost;
    }
    // Asked after a phone's command failed on a database error: false when
    // the database no longer answers (the phone is then disconnected).
    void setDatabaseCheck(std::function<bool()> answers) { databaseAnswers_ = std::move(answers); }
    // Runs that check now (true when none is set).
    bool databaseAnswers() const { return !databaseAnswers_ || databaseAnswers_(); }

    // --- Database work off the event loop ---------------------------------
    // A phone's command whose database part runs on a database worker: from
    // hold until finish, the phone's later commands wait unread (its
    // replies keep their order) while every other phone is served.
    struct DatabaseHold {
        QString ip;
        QPointer<Connection> connection;
        std::shared_ptr<DatabaseTrack> track;
    };
    DatabaseHold holdForDatabase(const QString& ip);
    // The held phone's connection is still open (not being closed).
    bool holdIsOpen(const DatabaseHold& hold) const;
    // Ends a hold: a failure is reported as the command's failure (and the
    // phone disconnected when the database no longer answers); else
    // `apply` runs, told whether the phone's connection is still open.
    // Then the phone's commands go on.
    void finishDatabaseHold(const DatabaseHold& hold, std::exception_ptr failure,
                            const std::function<void(bool open)>& apply);
    // Holds the phone, runs `work` on a worker, and finishes with `apply`.
    void runDatabaseJob(const QString& ip, DatabaseWorkers::Lane lane, DatabaseWorkers::Work work,
                        std::function<void(bool open)> apply);
    DatabaseWorkers& databaseWorkers() { return *databaseWorkers_; }
    // True while the phone at ip has database work in flight.
    bool databaseBusy(const QString& ip) const;
    // Runs `next` (the rest of the phone's current command) once its
    // database work is done, as long as its connection is open.
    void whenDatabaseDone(const QString& ip, std::function<void()> next);

    // "[" date-time "] " ip text, into the work report.
    void reportEvent(const QString& ip, const QString& text);
    // The text that starts the report line of a phone's failed command.
    static QString commandFailedText();
    // Runs one event's work; an exception it lets out becomes a report line
    // with the address, so none leaves a Qt slot.
    void guarded(const QString& ip, const std::function<void()>& work) noexcept;

signals:
    void statusText(int panel, const QString& text);
    // The disconnect sequence changed CLIENT and ACTIVCONNECT.
    void clientAccountsChanged();

private:
    Connection* openConnection(const QString& ip) const;
    // The server's own state of a connection's session.
    PhoneSession& sessionOf(Connection* connection) const;
    std::shared_ptr<PhoneSession> sessionPointer(Connection* connection) const;
    bool isClosing(const Connection* connection) const;
    // Database jobs of the connection's commands not finished yet: its
    // later commands wait unread until they are.
    int databaseJobs(Connection* connection) const;
    // The connection's signals reach the server no more.
    void stopHearing(Connection* connection);
    void onReceived(Connection* connection);
    void onClosedByPeer(Connection* connection, const QString& error);
    void cutMessages(Connection* connection, int slot);
    // True while the phone's commands must wait: its output is full, or a
    // delayed reply is held for it.
    bool mustWait(Connection* connection) const;
    void resume(Connection* connection);
    void closeConnection(Connection* connection, CloseReason reason = CloseReason::Closed);
    // Before a new connection takes a slot: at the limit of greetingSlots()
    // the oldest connection that has not logged in is closed.
    void makeRoomForGreeting();
    void shutDown(Connection* connection);
    // Frees the session's slot; its rows in the database go now, or after
    // the connection's database jobs when `waitFor` is given.
    void runDisconnectSequence(const QString& ip, DatabaseTrack* waitFor);
    void updateClientsPanel();
    void trafficChanged();
    void send(Connection* connection, const QByteArray& bytes);
    // The phone's output (unsent and held) is at the cap.
    bool outputFull(Connection* connection) const;
    // False, with the output left out, when the phone is full and what is
    // sent is not a reply to its own command.
    bool admits(Connection* connection);
    // Starts the full-output time limit once the phone's output is full.
    void watchFull(Connection* connection);
    quint64 holdReply(Connection* connection);
    void fillReply(Connection* connection, quint64 id, const QByteArray& bytes);
    void reportFailure(const QString& ip, const QString& what) noexcept;
    // Reports a phone's failed command; true when the session was closed
    // for it (the database no longer answers).
    bool commandFailed(const QString& ip, const std::exception& e);
    void disconnectInDatabase(const QString& ip, const QString& name, const QString& settings);

    ProgramState& state_;
    std::unique_ptr<TcpListener> listener_;
    WebRoutes webRoutes_;
    WebAccess webAccess_;
    std::unique_ptr<WebPhoneServer> web_;
    QList<quint32> proxyFrom_;
    QVector<Connection*> connections_;  // open ones, in order of acceptance
    // The session of every connection not yet gone, closing ones included.
    mutable QHash<const Connection*, std::shared_ptr<PhoneSession>> sessions_;
    // The open connection of an address (at most one: a new one closes the
    // older first), checked before use.
    mutable QHash<QString, QPointer<Connection>> connectionOf_;

    SlotTable slots_;
    std::unique_ptr<PictureWorker> pictures_;
    std::unique_ptr<Cluster> cluster_;
    std::unique_ptr<DatabaseWorkers> databaseWorkers_;
    // The database jobs of each open connection (a closed one's disconnect
    // sequence waits in its track for them).
    QHash<Connection*, std::shared_ptr<DatabaseTrack>> tracks_;
    quint64 lastReplyId_ = 0;
    MessageHandler handler_;
    Clock clock_;
    int fullOutputMs_ = kFullOutputMs;

    qint32 totalIn_ = 0;
    qint32 totalOut_ = 0;
    qint32 scanCount_ = 0;
    QString clientsPanel_;
    QString statePanel_;
    bool accessOpen_ = true;
    bool databaseLost_ = false;
    quint64 databaseEpoch_ = 0;
    std::function<bool()> databaseAnswers_;
    qint32 lastPushedNP_ = 0;
    WriteRate writeRate_;
    qint64 greetingReportMs_ = 0;
    int greetingUnreported_ = 0;
};

}  // namespace pelmora
