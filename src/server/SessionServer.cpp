#include "server/SessionServer.h"

#include "store/ProgramState.h"
#include "server/StatusTexts.h"
#include "platform/Cp1251.h"
#include "platform/DateTimeText.h"
#include "platform/Language.h"
#include "server/ChatWriter.h"
#include "server/Codec.h"
#include "server/Picture.h"
#include "server/PictureWorker.h"
#include "store/DataModule.h"

#include <QHostAddress>
#include <QMetaMethod>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <exception>

namespace pelmora {

// One accepted phone connection. Its address is read once at acceptance;
// once closing it is out of the connection list and matches no address.
class PhoneConnection : public QTcpSocket {
public:
    using QTcpSocket::QTcpSocket;
    QString ip;
    bool closing = false;

    // Output held behind a reply whose picture is being made, in order. A
    // reply still being made has no bytes yet (ready false); its id names
    // it when they come.
    struct Held {
        quint64 id = 0;
        QByteArray bytes;
        bool ready = false;
    };
    std::deque<Held> held;
    // Closed by the server while output was held: shut once it is sent.
    bool shutWhenSent = false;
};

// The listening socket: hands each incoming connection to the server
// before anything else happens to it.
class PhoneListener : public QTcpServer {
public:
    explicit PhoneListener(std::function<void(qintptr)> incoming)
        : incoming_(std::move(incoming)) {}

protected:
    void incomingConnection(qintptr handle) override { incoming_(handle); }

private:
    std::function<void(qintptr)> incoming_;
};

namespace {

// A connection that still has bytes to send when it is closed gets this
// long to send them.
constexpr int kCloseGraceMs = 10000;

qint32 addWrapping(qint32 counter, qint64 amount)
{
    return static_cast<qint32>(static_cast<std::uint32_t>(counter) +
                               static_cast<std::uint32_t>(amount));
}

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

void shutDown(PhoneConnection* connection)
{
    if (connection->state() != QAbstractSocket::ConnectedState)
        connection->held.clear();  // nobody left to send it to
    if (!connection->held.empty()) {
        // A reply is still being made: the connection shuts once it is
        // sent, or at the end of the grace time.
        if (!connection->shutWhenSent) {
            connection->shutWhenSent = true;
            QTimer::singleShot(kCloseGraceMs, connection, [connection] {
                connection->abort();
                connection->deleteLater();
            });
        }
        return;
    }
    QObject::connect(connection, &QAbstractSocket::disconnected, connection,
                     &QObject::deleteLater);
    connection->disconnectFromHost();
    if (connection->state() == QAbstractSocket::UnconnectedState) {
        connection->deleteLater();
        return;
    }
    QTimer::singleShot(kCloseGraceMs, connection, [connection] {
        connection->abort();
        connection->deleteLater();
    });
}

}  // namespace

SessionServer::SessionServer(ProgramState& state, QObject* parent)
    : QObject(parent),
      state_(state),
      listener_(std::make_unique<PhoneListener>(
          [this](qintptr handle) { guarded(QString(), [&] { onIncoming(handle); }); })),
      pictures_(std::make_unique<PictureWorker>()),
      clientsPanel_(status::clients(0)),
      statePanel_(status::stopped())
{
}

SessionServer::~SessionServer()
{
    stopListening();
    // No picture is handed over to a server that is going.
    pictures_.reset();
}

QDateTime SessionServer::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

// --- Listening -----------------------------------------------------------

bool SessionServer::listen(quint16 port, int backlog)
{
    listener_->setListenBacklogSize(backlog);
    return listener_->listen(QHostAddress::AnyIPv4, port);
}

void SessionServer::stopListening()
{
    listener_->close();
    const QVector<PhoneConnection*> open = std::exchange(connections_, {});
    for (PhoneConnection* connection : open) {
        connection->closing = true;
        QObject::disconnect(connection, nullptr, this, nullptr);
        shutDown(connection);
    }
}

bool SessionServer::isListening() const
{
    return listener_->isListening();
}

quint16 SessionServer::serverPort() const
{
    return listener_->serverPort();
}

// --- Connections ---------------------------------------------------------

void SessionServer::onIncoming(qintptr handle)
{
    auto* connection = new PhoneConnection(this);
    if (!connection->setSocketDescriptor(handle)) {
        delete connection;
        return;
    }
    const QString ip = connection->peerAddress().toString();
    connection->ip = ip;

    // New connection: one session per address, the older connection goes.
    reportEvent(ip, tr2(QStringLiteral(" The client tries to connect."),
                        QStringLiteral(" Клиент пытается подключиться.")));
    if (FindSlot(ip) != SlotTable::kNone) {
        if (PhoneConnection* older = openConnection(ip))
            closeConnection(older);
    }
    scanCount_ = addWrapping(scanCount_, 1);
    setPanelText(3, panelText(3));

    // Accepted.
    connections_.append(connection);
    connect(connection, &QIODevice::readyRead, this,
            [this, connection] { guarded(connection->ip, [&] { onReadable(connection); }); });
    connect(connection, &QAbstractSocket::disconnected, this,
            [this, connection] { guarded(connection->ip, [&] { onClosedByPeer(connection); }); });
    connect(connection, &QAbstractSocket::errorOccurred, this,
            [this, connection](QAbstractSocket::SocketError error) {
                guarded(connection->ip, [&] { onError(connection, error); });
            });
    reportEvent(ip, tr2(QStringLiteral(" The server accepts client."),
                        QStringLiteral(" Сервер принимает клиента.")));
    // A peer that is already gone has no address and can hold no slot.
    if (ip.isEmpty() || AllocateSlot(ip) == SlotTable::kNone)
        closeConnection(connection);
    updateClientsPanel();
    if (connection->closing)
        return;

    // Ready for data: ask for the login.
    reportEvent(ip, tr2(QStringLiteral(" The client is ready to accept data."),
                        QStringLiteral(" Клиент готов к принятию данных.")));
    reportEvent(ip, tr2(QStringLiteral(" Send a request to the client to the login and password."),
                        QStringLiteral(" Отсылаю запрос клиенту на логин и пароль.")));
    SendReply(ip, QStringLiteral("<LoginPass>"));
}

int SessionServer::AllocateSlot(const QString& ip)
{
    const int i = slots_.firstFree();
    if (i != SlotTable::kNone)
        slots_[i].take(ip, now());
    return i;
}

PhoneConnection* SessionServer::openConnection(const QString& ip) const
{
    if (const auto known = connectionOf_.constFind(ip); known != connectionOf_.constEnd()) {
        PhoneConnection* connection = known->data();
        if (connection && !connection->closing && connection->ip == ip)
            return connection;
    }
    for (PhoneConnection* connection : connections_) {
        if (connection->ip == ip) {
            connectionOf_.insert(ip, connection);
            return connection;
        }
    }
    connectionOf_.remove(ip);
    return nullptr;
}

QTcpSocket* SessionServer::FindConnection(const QString& ip) const
{
    return openConnection(ip);
}

void SessionServer::CloseSession(const QString& ip)
{
    if (FindSlot(ip) == SlotTable::kNone)
        return;
    if (PhoneConnection* connection = openConnection(ip))
        closeConnection(connection);
}

void SessionServer::closeClientSessions()
{
    for (int i = 0; i < slots_.size(); ++i) {
        if (slots_[i].isClientSlot())
            CloseSession(slots_[i].IP);
    }
}

void SessionServer::closeConnection(PhoneConnection* connection)
{
    if (connection->closing)
        return;
    connection->closing = true;
    connections_.removeOne(connection);
    QObject::disconnect(connection, nullptr, this, nullptr);
    // The connection is shut whatever the sequence meets.
    guarded(connection->ip, [&] { runDisconnectSequence(connection->ip); });
    shutDown(connection);
}

void SessionServer::onClosedByPeer(PhoneConnection* connection)
{
    closeConnection(connection);
}

void SessionServer::onError(PhoneConnection* connection, int error)
{
    // A peer closing its side is an ordinary disconnect, not an error.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    state_.report.appendPlain(QStringLiteral("Произошла ошибка - выводим ее код"));
    CloseSession(connection->ip);
    if (!connection->closing && connection->state() == QAbstractSocket::UnconnectedState)
        closeConnection(connection);
}

void SessionServer::runDisconnectSequence(const QString& ip)
{
    reportEvent(ip, tr2(QStringLiteral(" The client is disconnected from the server."),
                        QStringLiteral(" Клиент отсоединился от сервера.")));
    Runner& runner = state_.data.RIZNE;
    try {
        runner.begin();
        runner.run({QStringLiteral("UPDATE CLIENT"),
                    QStringLiteral("SET TC_OLDVHID = ?"),
                    QStringLiteral("WHERE (TC_NAMECLIENT = (SELECT AC_NAMECLIENT  FROM ACTIVCONNECT "
                                   "WHERE (AC_IP = ?)))")},
                   {datetime::dateTimeText(now()), ip});
        runner.run({QStringLiteral("DELETE  FROM  ACTIVCONNECT"), QStringLiteral("WHERE (AC_IP = ?)")},
                   {ip});
        runner.commit();
    } catch (const std::exception& e) {
        // The slot is freed all the same; the next operation on the runner
        // commits what is left open.
        reportEvent(ip, tr2(QStringLiteral(" Database error while closing the session: "),
                            QStringLiteral(" Ошибка базы данных при закрытии сеанса: ")) +
                            oneLine(QString::fromUtf8(e.what())));
    }
    // Whatever the console does with the news, the slot is freed below.
    guarded(ip, [this] { emit clientAccountsChanged(); });

    const int i = FindSlot(ip);
    if (i != SlotTable::kNone) {
        const QString name = slots_[i].NameClient;
        const QString settings = slots_[i].SetDodatk;
        slots_[i].release(now());
        if (!name.isEmpty()) {
            try {
                writeExitMessage(state_.data.RIZNE, name, settings);
            } catch (const std::exception& e) {
                reportEvent(ip, tr2(QStringLiteral(" Database error while writing the exit message: "),
                                    QStringLiteral(" Ошибка базы данных при записи сообщения о выходе: ")) +
                                    oneLine(QString::fromUtf8(e.what())));
            }
        }
    }
    updateClientsPanel();
}

// --- Reading -------------------------------------------------------------

void SessionServer::onReadable(PhoneConnection* connection)
{
    const int i = FindSlot(connection->ip);
    if (i == SlotTable::kNone)
        return;
    QByteArray& buffer = slots_[i].Buffer;
    const qsizetype kept = buffer.size();
    const qint64 available = connection->bytesAvailable();
    buffer.resize(kept + available);
    const qint64 got = connection->read(buffer.data() + kept, available);
    buffer.resize(kept + std::max<qint64>(got, 0));
    cutMessages(connection, i);
}

void SessionServer::cutMessages(PhoneConnection* connection, int slot)
{
    const QString ip = connection->ip;
    QByteArray& buffer = slots_[slot].Buffer;
    qsizetype pos = 0;
    for (qsizetype end = buffer.indexOf('@', pos); end >= 0; end = buffer.indexOf('@', pos)) {
        const QString text = DecodeText(QByteArrayView(buffer).sliced(pos, end - pos));
        pos = end + 1;
        try {
            if (handler_)
                handler_(ip, text);
        } catch (const std::exception& e) {
            // The session stays; the rest of its buffer waits for the next
            // read notification.
            if (!connection->closing && slots_[slot].IP == ip)
                buffer.remove(0, pos);
            // A phone's command never opens a box on the operator's screen.
            reportEvent(ip, commandFailedText() + oneLine(QString::fromUtf8(e.what())));
            return;
        }
        // A command may have closed this session (its slot is then free).
        if (connection->closing || slots_[slot].IP != ip)
            return;
    }
    buffer.remove(0, pos);
    if (buffer.size() > kMaxBuffer) {
        reportEvent(ip, tr2(QStringLiteral(" The client sent more than 64 KiB without the end of a "
                                           "message and is disconnected."),
                            QStringLiteral(" Клиент прислал больше 64 КиБ без конца сообщения и "
                                           "отключается.")));
        CloseSession(ip);
    }
}

// --- Encodings and sending -----------------------------------------------

QByteArray SessionServer::EncodeText(const QString& text, const QString& ip)
{
    QByteArray encoded = codec::encodeReply(text);
    countOutbound(ip, static_cast<qint32>(encoded.size() + 1));
    return encoded;
}

QString SessionServer::DecodeText(QByteArrayView frame)
{
    const QByteArray bytes = codec::decodeFrame(frame);
    totalIn_ = addWrapping(totalIn_, bytes.size() + 1);
    trafficChanged();
    return cp1251::decode(bytes);
}

void SessionServer::countOutbound(const QString& ip, qint32 bytes)
{
    countOutbound(ip, PictureTraffic{bytes, bytes});
}

void SessionServer::countOutbound(const QString& ip, const PictureTraffic& traffic)
{
    totalOut_ = addWrapping(totalOut_, traffic.totalOut);
    const int i = FindSlot(ip);
    if (i != SlotTable::kNone)
        slots_[i].TrafficOut = addWrapping(slots_[i].TrafficOut, traffic.trafficOut);
    trafficChanged();
}

void SessionServer::SendReply(const QString& ip, const QString& text)
{
    QByteArray bytes = EncodeText(text, ip);
    bytes.append('@');
    if (PhoneConnection* connection = openConnection(ip))
        send(connection, bytes);
}

void SessionServer::SendRaw(const QString& ip, QByteArray markup)
{
    markup.append('@');
    if (PhoneConnection* connection = openConnection(ip))
        send(connection, markup);
}

void SessionServer::SendPictureReply(const QString& ip, const QString& path, int targetSize,
                                     PictureComposer compose)
{
    PhoneConnection* connection = openConnection(ip);
    if (!connection)
        return;
    const quint64 id = ++lastReplyId_;
    connection->held.push_back({id, QByteArray(), false});
    QPointer<PhoneConnection> target(connection);
    pictures_->make(path, targetSize, [this, target, id, compose = std::move(compose)](const QByteArray& jpeg) {
        if (!target)
            return;
        QByteArray bytes;
        guarded(target->ip, [&] {
            bytes = compose(jpeg);
            bytes.append('@');
        });
        // A reply that could not be composed is left out; what waited
        // behind it goes on.
        fillReply(target, id, bytes);
    });
}

void SessionServer::send(PhoneConnection* connection, const QByteArray& bytes)
{
    if (!connection->held.empty()) {
        connection->held.push_back({0, bytes, true});
        return;
    }
    connection->write(bytes);
    // Hand the bytes to the system now, as a plain socket send would: a
    // connection closed right after a reply still delivers it.
    connection->flush();
}

void SessionServer::fillReply(PhoneConnection* connection, quint64 id, const QByteArray& bytes)
{
    for (PhoneConnection::Held& item : connection->held) {
        if (item.id == id) {
            item.bytes = bytes;
            item.ready = true;
            break;
        }
    }
    bool wrote = false;
    while (!connection->held.empty() && connection->held.front().ready) {
        if (!connection->held.front().bytes.isEmpty() &&
            connection->state() == QAbstractSocket::ConnectedState) {
            connection->write(connection->held.front().bytes);
            wrote = true;
        }
        connection->held.pop_front();
    }
    if (wrote)
        connection->flush();
    if (connection->held.empty() && connection->shutWhenSent)
        shutDown(connection);
}

// --- Status texts --------------------------------------------------------

QString SessionServer::panelText(int panel) const
{
    switch (panel) {
    case 1:
        return clientsPanel_;
    case 2:
        return status::traffic(totalIn_, totalOut_);
    case 3:
        return status::scans(scanCount_);
    case 4:
        return statePanel_;
    default:
        return QString();
    }
}

void SessionServer::setPanelText(int panel, const QString& text)
{
    if (panel == 1)
        clientsPanel_ = text;
    else if (panel == 4)
        statePanel_ = text;
    emit statusText(panel, text);
}

void SessionServer::updateClientsPanel()
{
    setPanelText(1, status::clients(CountSessions()));
}

void SessionServer::trafficChanged()
{
    // Formatting the text for every message is worth it only when someone
    // shows it.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&SessionServer::statusText);
    if (isSignalConnected(signal))
        emit statusText(2, panelText(2));
}

QString SessionServer::commandFailedText()
{
    return tr2(QStringLiteral(" The command of the client failed: "),
               QStringLiteral(" Команда клиента не выполнена: "));
}

void SessionServer::guarded(const QString& ip, const std::function<void()>& work) noexcept
{
    try {
        work();
    } catch (const std::exception& e) {
        reportFailure(ip, QString::fromUtf8(e.what()));
    } catch (...) {
        reportFailure(ip, QStringLiteral("?"));
    }
}

void SessionServer::reportFailure(const QString& ip, const QString& what) noexcept
{
    try {
        reportEvent(ip, tr2(QStringLiteral(" Server error: "), QStringLiteral(" Ошибка сервера: ")) +
                            oneLine(what));
    } catch (...) {
        // Not even the report could take it; the event loop goes on.
    }
}

void SessionServer::reportEvent(const QString& ip, const QString& text)
{
    state_.report.append(QLatin1Char(' ') + ip + text);
}

}  // namespace pelmora
