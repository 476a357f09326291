#include "server/SessionServer.h"

#include "platform/Metrics.h"
#include "store/ProgramState.h"
#include "server/StatusTexts.h"
#include "platform/Cp1251.h"
#include "platform/DateTimeText.h"
#include "platform/Language.h"
#include "server/ChatWriter.h"
#include "server/Cluster.h"
#include "server/Codec.h"
#include "server/Picture.h"
#include "server/PictureWorker.h"
#include "store/DataModule.h"

#include "server/Connection.h"
#include "server/PhoneSession.h"
#include "server/TcpTransport.h"
#include "server/WebTransport.h"

#include <QMetaMethod>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <utility>
#include <vector>

namespace pelmora {

namespace {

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

}  // namespace

SessionServer::SessionServer(ProgramState& state, QObject* parent)
    : QObject(parent),
      state_(state),
      listener_(std::make_unique<TcpListener>()),
      pictures_(std::make_unique<PictureWorker>()),
      cluster_(std::make_unique<Cluster>(*this, state)),
      databaseWorkers_(std::make_unique<DatabaseWorkers>([this, &state] {
          return DatabaseWorkers::Target{TDANI::databaseName(state.settings), state.settings.loginBase,
                                         state.settings.passBase, databaseEpoch_};
      })),
      clientsPanel_(status::clients(0)),
      statePanel_(status::stopped())
{
    listener_->setIncoming([this](Connection* connection) {
        guarded(connection->ip, [&] { acceptConnection(connection); });
    });
    listener_->setProblem([this](const QString& text) { reportEvent(QString(), text); });
}

SessionServer::~SessionServer()
{
    stopListening();
    // No picture and no database result is handed over to a server that
    // is going.
    databaseWorkers_.reset();
    pictures_.reset();
}

QDateTime SessionServer::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

// --- Listening -----------------------------------------------------------

bool SessionServer::listen(quint16 port, int backlog, QString* error, const QList<QHostAddress>& addresses)
{
    if (!listener_->listen(port, backlog, error, addresses))
        return false;
    if (state_.databaseOpen)
        databaseWorkers_->attachAll();
    return true;
}

bool SessionServer::listenWeb(quint16 port, const QString& certificatePath, const QString& keyPath,
                              QString* error, const QList<QHostAddress>& addresses)
{
    if (!web_) {
        web_ = std::make_unique<WebPhoneServer>();
        web_->setIncoming([this](Connection* connection) {
            guarded(connection->ip, [&] { acceptConnection(connection); });
        });
        web_->setProblem([this](const QString& text) { reportEvent(QString(), text); });
        web_->setRoutes(&webRoutes_);
    }
    web_->setProxyFrom(proxyFrom_);
    web_->setFullOutputTimeout(fullOutputMs_);
    return web_->start(port, certificatePath, keyPath, error, addresses);
}

void SessionServer::stopListeningWeb()
{
    if (web_)
        web_->stop();
}

void SessionServer::stopListening()
{
    listener_->close();
    stopListeningWeb();
    tracks_.clear();
    const QVector<Connection*> open = std::exchange(connections_, {});
    for (Connection* connection : open) {
        PhoneSession& session = sessionOf(connection);
        session.closing = true;
        session.closeReason = CloseReason::Stopping;
        stopHearing(connection);
        shutDown(connection);
    }
}

void SessionServer::setProxyFrom(const QList<quint32>& addresses)
{
    listener_->setProxyFrom(addresses);
    proxyFrom_ = addresses;
    if (web_)
        web_->setProxyFrom(addresses);
}

bool SessionServer::isListening() const
{
    return listener_->isListening();
}

quint16 SessionServer::serverPort() const
{
    return listener_->port();
}

// --- Connections ---------------------------------------------------------

void SessionServer::acceptConnection(Connection* connection)
{
    connection->setParent(this);
    const QString ip = connection->ip;
    sessions_.insert(connection, std::make_shared<PhoneSession>(connection));
    // Its session goes with it (a closing connection may still send what
    // was held for it).
    connect(connection, &QObject::destroyed, this, [this, connection] { sessions_.remove(connection); });

    // New connection: one session per address, the older connection goes.
    reportEvent(ip, tr2(QStringLiteral(" The client tries to connect."),
                        QStringLiteral(" Клиент пытается подключиться.")));
    if (FindSlot(ip) != SlotTable::kNone) {
        if (Connection* older = openConnection(ip))
            closeConnection(older, CloseReason::Replaced);
    }
    scanCount_ = addWrapping(scanCount_, 1);
    setPanelText(3, panelText(3));
    if (!ip.isEmpty() && connection->isOpen())
        makeRoomForGreeting();

    // Accepted.
    connections_.append(connection);
    connect(connection, &Connection::received, this,
            [this, connection] { guarded(connection->ip, [&] { onReceived(connection); }); });
    connect(connection, &Connection::closedByPeer, this, [this, connection](const QString& error) {
        guarded(connection->ip, [&] { onClosedByPeer(connection, error); });
    });
    connect(connection, &Connection::drained, this,
            [this, connection] { guarded(connection->ip, [&] { resume(connection); }); });
    reportEvent(ip, tr2(QStringLiteral(" The server accepts client."),
                        QStringLiteral(" Сервер принимает клиента.")));
    // A peer that is already gone has no address and can hold no slot.
    if (ip.isEmpty() || !connection->isOpen() || AllocateSlot(ip) == SlotTable::kNone)
        closeConnection(connection, CloseReason::Full);
    updateClientsPanel();
    if (sessionOf(connection).closing)
        return;

    // Ready for data: ask for the login.
    reportEvent(ip, tr2(QStringLiteral(" The client is ready to accept data."),
                        QStringLiteral(" Клиент готов к принятию данных.")));
    reportEvent(ip, tr2(QStringLiteral(" Send a request to the client to the login and password."),
                        QStringLiteral(" Отсылаю запрос клиенту на логин и пароль.")));
    SendReply(ip, QStringLiteral("<LoginPass>"));
}

int SessionServer::greetingSlots() const
{
    return std::max(1, slots_.capacity() / 2);
}

void SessionServer::makeRoomForGreeting()
{
    // A flood of connections that never log in must not keep a real phone
    // out. Refusing newcomers at the limit would let a flood hold the door
    // by merely refilling it as permits run out; closing the oldest one
    // that has not logged in lets every newcomer in, and a real phone
    // logs in long before the flood has gone round all the waiting slots.
    int waiting = 0;
    Connection* oldest = nullptr;
    for (Connection* connection : connections_) {
        const int i = FindSlot(connection->ip);
        if (i == SlotTable::kNone || slots_[i].loggedIn())
            continue;
        if (!oldest)
            oldest = connection;
        ++waiting;
    }
    if (waiting < greetingSlots() || !oldest)
        return;
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    if (nowMs - greetingReportMs_ >= 1000 || nowMs < greetingReportMs_) {
        greetingReportMs_ = nowMs;
        QString line = tr2(QStringLiteral(" Connections that have not logged in hold %1 slots, the most they may: "
                                          "the oldest of them is closed"),
                           QStringLiteral(" Соединения без входа занимают %1 мест, больше нельзя: самое старое из "
                                          "них закрывается"))
                           .arg(waiting);
        if (greetingUnreported_ > 0)
            line += tr2(QStringLiteral(" (%1 more since the last report)"),
                        QStringLiteral(" (еще %1 с прошлого сообщения)"))
                        .arg(std::exchange(greetingUnreported_, 0));
        reportEvent(oldest->ip, line);
    } else {
        ++greetingUnreported_;
    }
    closeConnection(oldest, CloseReason::Full);
}

bool SessionServer::mayWrite(const QString& ip)
{
    const int i = FindSlot(ip);
    if (i == SlotTable::kNone || !writeRate_.limited())
        return true;
    TClientPelmora& session = slots_[i];
    const qint64 nowMs = now().toMSecsSinceEpoch();
    if (writeRate_.take(session.Writes, nowMs))
        return true;
    int more = 0;
    if (WriteRate::reportRefusal(session.Writes, nowMs, more)) {
        QString line = tr2(QStringLiteral(" The client [%1] writes messages and comments faster than WRITERATE "
                                          "allows (%2 a second, %3 at once): refused"),
                           QStringLiteral(" Клиент [%1] пишет сообщения и комментарии чаще, чем позволяет WRITERATE "
                                          "(%2 в секунду, %3 подряд): отклонено"))
                           .arg(session.NameClient)
                           .arg(writeRate_.perSecond())
                           .arg(writeRate_.burst());
        if (more > 0)
            line += tr2(QStringLiteral(" (%1 more since the last report)"),
                        QStringLiteral(" (еще %1 с прошлого сообщения)"))
                        .arg(more);
        reportEvent(ip, line);
    }
    return false;
}

int SessionServer::AllocateSlot(const QString& ip)
{
    const int i = slots_.firstFree();
    if (i != SlotTable::kNone)
        slots_[i].take(ip, now());
    return i;
}

Connection* SessionServer::openConnection(const QString& ip) const
{
    if (const auto known = connectionOf_.constFind(ip); known != connectionOf_.constEnd()) {
        Connection* connection = known->data();
        if (connection && !isClosing(connection) && connection->ip == ip)
            return connection;
    }
    for (Connection* connection : connections_) {
        if (connection->ip == ip) {
            connectionOf_.insert(ip, connection);
            return connection;
        }
    }
    connectionOf_.remove(ip);
    return nullptr;
}

Connection* SessionServer::FindConnection(const QString& ip) const
{
    return openConnection(ip);
}

qint64 SessionServer::outputKept(const QString& ip) const
{
    Connection* connection = openConnection(ip);
    return connection ? connection->unsentBytes() + sessionOf(connection).heldBytes : -1;
}

std::shared_ptr<PhoneSession> SessionServer::sessionPointer(Connection* connection) const
{
    // Every connection gets its session when it is accepted; one that
    // somehow has none gets a fresh one rather than a null.
    auto known = sessions_.constFind(connection);
    if (known != sessions_.constEnd())
        return *known;
    return sessions_.insert(connection, std::make_shared<PhoneSession>(connection)).value();
}

PhoneSession& SessionServer::sessionOf(Connection* connection) const
{
    const auto known = sessions_.constFind(connection);
    return known != sessions_.constEnd() ? **known : *sessionPointer(connection);
}

bool SessionServer::isClosing(const Connection* connection) const
{
    const auto known = sessions_.constFind(connection);
    return known != sessions_.constEnd() && (*known)->closing;
}

void SessionServer::stopHearing(Connection* connection)
{
    QObject::disconnect(connection, &Connection::received, this, nullptr);
    QObject::disconnect(connection, &Connection::drained, this, nullptr);
    QObject::disconnect(connection, &Connection::closedByPeer, this, nullptr);
}

QHash<QString, int> SessionServer::connectionsByKind() const
{
    QHash<QString, int> counts;
    for (const Connection* connection : connections_) {
        if (!isClosing(connection))
            ++counts[QString::fromLatin1(connection->kind())];
    }
    return counts;
}

void SessionServer::CloseSession(const QString& ip, CloseReason reason)
{
    if (FindSlot(ip) == SlotTable::kNone)
        return;
    if (Connection* connection = openConnection(ip))
        closeConnection(connection, reason);
}

void SessionServer::closeClientSessions(CloseReason reason)
{
    for (int i = 0; i < slots_.size(); ++i) {
        if (slots_[i].isClientSlot())
            CloseSession(slots_[i].IP, reason);
    }
}

void SessionServer::closeConnection(Connection* connection, CloseReason reason)
{
    PhoneSession& session = sessionOf(connection);
    if (session.closing)
        return;
    session.closing = true;
    session.closeReason = reason;
    connections_.removeOne(connection);
    stopHearing(connection);
    // The connection is shut whatever the sequence meets.
    const std::shared_ptr<DatabaseTrack> track = tracks_.take(connection);
    if (track && track->jobs > 0) {
        // Its database work is still running: the sequence's rows are
        // removed once it is done.
        guarded(connection->ip, [&] { runDisconnectSequence(connection->ip, track.get()); });
    } else {
        guarded(connection->ip, [&] { runDisconnectSequence(connection->ip, nullptr); });
    }
    shutDown(connection);
}

void SessionServer::shutDown(Connection* connection)
{
    PhoneSession& session = sessionOf(connection);
    if (!connection->isOpen()) {
        session.held.clear();  // nobody left to send it to
        session.heldBytes = 0;
    }
    if (!session.held.empty()) {
        // A reply is still being made: the connection shuts once it is
        // sent, or at the end of the grace time.
        if (!session.shutWhenSent) {
            session.shutWhenSent = true;
            QTimer::singleShot(kCloseGraceMs, connection, [connection, kept = sessionPointer(connection)] {
                kept->held.clear();
                kept->heldBytes = 0;
                connection->shut(0, kept->closeReason);
            });
        }
        return;
    }
    connection->shut(kCloseGraceMs, session.closeReason);
}

void SessionServer::onClosedByPeer(Connection* connection, const QString& error)
{
    if (!error.isEmpty()) {
        state_.report.appendPlain(QStringLiteral("Произошла ошибка - выводим ее код"));
        reportEvent(connection->ip, tr2(QStringLiteral(" Connection error: "),
                                        QStringLiteral(" Ошибка соединения: ")) +
                                        oneLine(error));
    }
    closeConnection(connection);
}

void SessionServer::runDisconnectSequence(const QString& ip, DatabaseTrack* waitFor)
{
    reportEvent(ip, tr2(QStringLiteral(" The client is disconnected from the server."),
                        QStringLiteral(" Клиент отсоединился от сервера.")));
    QString name;
    QString settings;
    const int i = FindSlot(ip);
    if (i != SlotTable::kNone) {
        name = slots_[i].NameClient;
        settings = slots_[i].SetDodatk;
        slots_[i].release(now());
    }
    updateClientsPanel();
    if (waitFor) {
        waitFor->afterJobs = [this, ip, name, settings] {
            guarded(ip, [&] { disconnectInDatabase(ip, name, settings); });
        };
        return;
    }
    disconnectInDatabase(ip, name, settings);
}

void SessionServer::disconnectInDatabase(const QString& ip, const QString& name, const QString& settings)
{
    // Without the database only the slot is freed; the rows left behind go
    // when the connection is back.
    const bool database = !databaseLost_;
    Runner& runner = state_.data.RIZNE;
    if (database) {
        try {
            runner.begin();
            // The address's row; with servers sharing the database only this
            // server's: after a login of the address on another server the row
            // is that server's (and a server whose name was taken over owns no
            // row at all: NULL matches none).
            QString row = QStringLiteral("WHERE (AC_IP = ?)");
            QVariantList key{ip};
            if (cluster_->named()) {
                row += QStringLiteral(" AND (AC_SERVER = ?)");
                key << (cluster_->holdsName() ? cluster_->name() : QString());
            }
            runner.run({QStringLiteral("UPDATE CLIENT"),
                        QStringLiteral("SET TC_OLDVHID = ?"),
                        QStringLiteral("WHERE (TC_NAMECLIENT = (SELECT AC_NAMECLIENT  FROM ACTIVCONNECT ") + row +
                            QStringLiteral("))")},
                       QVariantList{datetime::dateTimeText(now())} + key);
            runner.run({QStringLiteral("DELETE  FROM  ACTIVCONNECT"), row}, key);
            runner.commit();
        } catch (const std::exception& e) {
            // The slot is freed all the same; the next operation on the runner
            // commits what is left open.
            reportEvent(ip, tr2(QStringLiteral(" Database error while closing the session: "),
                                QStringLiteral(" Ошибка базы данных при закрытии сеанса: ")) +
                                oneLine(QString::fromUtf8(e.what())));
        }
    }
    guarded(ip, [this] { emit clientAccountsChanged(); });
    if (!name.isEmpty() && database) {
        try {
            writeExitMessage(state_.data.RIZNE, name, settings);
        } catch (const std::exception& e) {
            reportEvent(ip, tr2(QStringLiteral(" Database error while writing the exit message: "),
                                QStringLiteral(" Ошибка базы данных при записи сообщения о выходе: ")) +
                                oneLine(QString::fromUtf8(e.what())));
        }
    }
}

// --- Reading -------------------------------------------------------------

void SessionServer::onReceived(Connection* connection)
{
    const int i = FindSlot(connection->ip);
    if (i == SlotTable::kNone)
        return;
    connection->takeReceived(slots_[i].Buffer);
    cutMessages(connection, i);
}

bool SessionServer::mustWait(Connection* connection) const
{
    const PhoneSession& session = sessionOf(connection);
    return session.delayedReplies > 0 || databaseJobs(connection) > 0 ||
           connection->unsentBytes() + session.heldBytes >= kMaxUnsent;
}

void SessionServer::cutMessages(Connection* connection, int slot)
{
    PhoneSession& session = sessionOf(connection);
    if (session.cutting)
        return;
    struct Cutting {
        std::shared_ptr<PhoneSession> session;
        ~Cutting() { session->cutting = false; }
    } cutting{sessionPointer(connection)};
    session.cutting = true;
    const QString ip = connection->ip;
    QByteArray& buffer = slots_[slot].Buffer;
    qsizetype pos = 0;
    bool waiting = false;
    for (qsizetype end = buffer.indexOf('@', pos); end >= 0; end = buffer.indexOf('@', pos)) {
        if (mustWait(connection)) {
            waiting = true;
            break;
        }
        const QString text = DecodeText(QByteArrayView(buffer).sliced(pos, end - pos));
        pos = end + 1;
        if (databaseLost_ && slots_[slot].loggedIn() && !slots_[slot].isAdmin()) {
            // Without the database a client's command cannot be served as
            // it should (a write would be dropped): the phone reconnects
            // and logs in once the database is back.
            CloseSession(ip, CloseReason::DatabaseLost);
            return;
        }
        try {
            if (handler_)
                handler_(ip, text);
        } catch (const std::exception& e) {
            if (commandFailed(ip, e))
                return;
        }
        // A command may have closed this session (its slot is then free).
        if (session.closing || slots_[slot].IP != ip)
            return;
    }
    buffer.remove(0, pos);

    if (waiting) {
        // Nothing more is read until the phone has taken its replies (or
        // the delayed one is sent). A transport that cannot hold its peer
        // back still delivers; what it brings meanwhile is bounded.
        connection->setReading(false);
        watchFull(connection);
        if (buffer.size() > 2 * kMaxBuffer) {
            reportEvent(ip, tr2(QStringLiteral(" The client keeps sending without reading its replies and is "
                                               "disconnected."),
                                QStringLiteral(" Клиент продолжает слать, не читая ответов, и отключается.")));
            CloseSession(ip, CloseReason::Refused);
        }
        return;
    }
    if (buffer.size() > kMaxBuffer) {
        reportEvent(ip, tr2(QStringLiteral(" The client sent more than 64 KiB without the end of a "
                                           "message and is disconnected."),
                            QStringLiteral(" Клиент прислал больше 64 КиБ без конца сообщения и "
                                           "отключается.")));
        CloseSession(ip, CloseReason::Refused);
    }
}

bool SessionServer::commandFailed(const QString& ip, const std::exception& e)
{
    // A phone's command never opens a box on the operator's screen; the
    // commands received after it run as usual.
    reportEvent(ip, commandFailedText() + oneLine(QString::fromUtf8(e.what())));
    // Unless the database went away under it: then what the command wrote
    // is lost, and the phone must not take a later answer for its
    // acknowledgement.
    if (dynamic_cast<const fb::Error*>(&e) && databaseAnswers_ && !databaseAnswers_()) {
        CloseSession(ip, CloseReason::DatabaseLost);
        return true;
    }
    return false;
}

void SessionServer::resume(Connection* connection)
{
    PhoneSession& session = sessionOf(connection);
    if (session.closing || mustWait(connection))
        return;
    session.waitingForOutput = false;
    if (session.droppedPushes > 0) {
        // It has caught up, but without what was left out: it starts again
        // from its login, where it reads what it missed.
        reportEvent(connection->ip,
                    tr2(QStringLiteral(" The client has read its output without %1 messages left out while it was "
                                       "full and is disconnected."),
                        QStringLiteral(" Клиент дочитал вывод без %1 сообщений, пропущенных, пока вывод был "
                                       "полон, и отключается."))
                        .arg(session.droppedPushes));
        closeConnection(connection, CloseReason::Refused);
        return;
    }
    connection->setReading(true);
    // Inside a round of its commands: that round goes on by itself.
    if (session.cutting)
        return;
    const int i = FindSlot(connection->ip);
    if (i != SlotTable::kNone && slots_[i].Buffer.contains('@'))
        cutMessages(connection, i);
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
