#pragma once
// The transport of the phone server: the listening socket, the session
// slots, the cutting of each connection's bytes into messages at "@", the
// wire encodings with their traffic counters, the status bar texts of the
// server and the disconnect sequence.
#include "server/Session.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class QTcpSocket;

namespace pelmora {

class ProgramState;
class PhoneConnection;
class PhoneListener;
class PictureWorker;
struct PictureTraffic;

class SessionServer : public QObject {
    Q_OBJECT
public:
    // Bytes a session may hold without an "@"; past this it is closed.
    static constexpr qsizetype kMaxBuffer = 64 * 1024;

    using MessageHandler = std::function<void(const QString& ip, const QString& text)>;
    using Clock = std::function<QDateTime()>;

    explicit SessionServer(ProgramState& state, QObject* parent = nullptr);
    ~SessionServer() override;

    ProgramState& state() { return state_; }
    // The command interpreter: called once per decoded message.
    void setMessageHandler(MessageHandler handler) { handler_ = std::move(handler); }
    // The time every permit is measured with (tests move it forward).
    void setClock(Clock clock) { clock_ = std::move(clock); }
    QDateTime now() const;

    // --- Listening -------------------------------------------------------
    // Listens on every IPv4 address; false when the port cannot be opened.
    // Up to `backlog` connections may wait to be accepted (the system caps
    // it): phones that connect all at once are not turned away.
    bool listen(quint16 port, int backlog);
    // Stops listening and drops every connection without its disconnect
    // sequence; slots keep their content until the table is rebuilt.
    void stopListening();
    bool isListening() const;
    quint16 serverPort() const;

    // --- Slots -----------------------------------------------------------
    void rebuildSlots(int count, const QDateTime& start) { slots_.rebuild(count, start); }
    SlotTable& slotTable() { return slots_; }
    const SlotTable& slotTable() const { return slots_; }
    int FindSlot(const QString& ip) const { return slots_.find(ip); }
    int AllocateSlot(const QString& ip);
    int CountSessions() const { return slots_.countSessions(); }

    // The first open connection from ip, in the order of acceptance; a
    // connection that is closing never matches.
    QTcpSocket* FindConnection(const QString& ip) const;
    // Closes the connection of a session; its disconnect sequence has run
    // when this returns.
    void CloseSession(const QString& ip);
    // Closes every connected phone and client session (administrators
    // stay), in slot order.
    void closeClientSessions();

    // --- Encodings and sending ------------------------------------------
    QByteArray EncodeText(const QString& text, const QString& ip);
    QString DecodeText(QByteArrayView frame);
    void SendReply(const QString& ip, const QString& text);
    // Sends markup as it is, followed by "@"; the caller counts its encoded
    // fields (EncodeText) and picture bytes (countOutbound).
    void SendRaw(const QString& ip, QByteArray markup);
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
    PhoneConnection* openConnection(const QString& ip) const;
    void onIncoming(qintptr handle);
    void onReadable(PhoneConnection* connection);
    void onClosedByPeer(PhoneConnection* connection);
    void onError(PhoneConnection* connection, int error);
    void cutMessages(PhoneConnection* connection, int slot);
    void closeConnection(PhoneConnection* connection);
    void runDisconnectSequence(const QString& ip);
    void updateClientsPanel();
    void trafficChanged();
    void send(PhoneConnection* connection, const QByteArray& bytes);
    void fillReply(PhoneConnection* connection, quint64 id, const QByteArray& bytes);
    void reportFailure(const QString& ip, const QString& what) noexcept;

    ProgramState& state_;
    std::unique_ptr<PhoneListener> listener_;
    QVector<PhoneConnection*> connections_;  // open ones, in order of acceptance
    // The open connection of an address (at most one: a new one closes the
    // older first), checked before use.
    mutable QHash<QString, QPointer<PhoneConnection>> connectionOf_;
    SlotTable slots_;
    std::unique_ptr<PictureWorker> pictures_;
    quint64 lastReplyId_ = 0;
    MessageHandler handler_;
    Clock clock_;

    qint32 totalIn_ = 0;
    qint32 totalOut_ = 0;
    qint32 scanCount_ = 0;
    QString clientsPanel_;
    QString statePanel_;
    bool accessOpen_ = true;
    qint32 lastPushedNP_ = 0;
};

}  // namespace pelmora
