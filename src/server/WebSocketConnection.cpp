// A phone's WebSocket on the web port: frames read and made by wslay on
// this connection's own buffers. Pings are answered by the framing, and
// every byte waiting to go (replies, pongs, the close frame) counts toward
// the one output cap: at the cap nothing more is read, and output that
// stays there ends the connection.
#include "server/WebTransport.h"

#include "platform/Language.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <wslay/wslay.h>

namespace pelmora {

using weblimits::kMaxOutput;

namespace {

// Control frames queued by the framing (pongs, the close) at most; past
// this nothing more is read until they have gone.
constexpr size_t kMaxQueuedFrames = 256;

// Frame opcodes of RFC 6455 that onMessage tells apart.
enum Opcode : int { kText = 0x1, kBinary = 0x2, kClose = 0x8 };

}  // namespace

// Plain static functions handed to wslay, each given this connection as its user pointer.
struct WslayCallbacks {
    static WebSocketConnection* of(void* user) { return static_cast<WebSocketConnection*>(user); }

    // Feeds wslay from in_. WOULDBLOCK stops wslay's reading when the buffer is empty, when the
    // connection is shutting down, when the output is at the cap, or when kMaxQueuedFrames control
    // frames are queued, so a stream of pings cannot grow the pong queue without limit.
    static ssize_t recv(wslay_event_context_ptr ctx, uint8_t* buffer, size_t length, int, void* user)
    {
        WebSocketConnection* self = of(user);
        if (self->in_.isEmpty() || self->shutting_ || self->unsentBytes() >= kMaxOutput ||
            wslay_event_get_queued_msg_count(ctx) >= kMaxQueuedFrames) {
            wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
            return -1;
        }
        // Gives at most the length wslay asked for; the rest stays in in_ for its next call.
        const size_t n = std::min(length, size_t(self->in_.size()));
        std::memcpy(buffer, self->in_.constData(), n);
        self->in_.remove(0, qsizetype(n));
        return ssize_t(n);
    }

    static ssize_t send(wslay_event_context_ptr ctx, const uint8_t* data, size_t length, int, void* user)
    {
        WebSocketConnection* self = of(user);
        // At the cap, WOULDBLOCK makes wslay keep the rest of the frame queued; flush tries again
        // after bytesWritten.
        if (!self->socket_ || self->socketUnsent() >= kMaxOutput) {
            wslay_event_set_error(ctx, WSLAY_ERR_WOULDBLOCK);
            return -1;
        }
        const qint64 written = self->socket_->write(reinterpret_cast<const char*>(data), qint64(length));
        // A failed write makes wslay_event_send return an error, which flush turns into fail.
        if (written < 0) {
            wslay_event_set_error(ctx, WSLAY_ERR_CALLBACK_FAILURE);
            return -1;
        }
        return ssize_t(written);
    }

    static void message(wslay_event_context_ptr, const wslay_event_on_msg_recv_arg* arg, void* user)
    {
        of(user)->onMessage(arg->opcode,
                            QByteArray(reinterpret_cast<const char*>(arg->msg), qsizetype(arg->msg_length)),
                            arg->status_code);
    }
};

// early holds the bytes the HTTP side read after the upgrade request; they are parsed before
// anything new is read from the socket.
WebSocketConnection::WebSocketConnection(std::unique_ptr<QTcpSocket> socket, const QString& ip,
                                         const QByteArray& early, int fullOutputMs, QObject* parent)
    : Connection(parent), socket_(std::move(socket)), in_(early)
{
    this->ip = ip;
    // The unique_ptr owns the socket now, so Qt parent ownership is cleared.
    socket_->setParent(nullptr);
    socket_->setReadBufferSize(weblimits::kReadChunk);
    wslay_event_callbacks callbacks{};
    callbacks.recv_callback = &WslayCallbacks::recv;
    callbacks.send_callback = &WslayCallbacks::send;
    callbacks.on_msg_recv_callback = &WslayCallbacks::message;
    // On failure finished_ is set, so every method after this does nothing.
    if (wslay_event_context_server_init(&ctx_, &callbacks, this) != 0) {
        ctx_ = nullptr;
        finished_ = true;
        socket_->abort();
        return;
    }
    // wslay refuses longer messages and queues its own close, which pump then reports.
    wslay_event_config_set_max_recv_msg_length(ctx_, kMaxMessage);

    full_ = new QTimer(this);
    full_->setSingleShot(true);
    // Fires only when the output has stayed at the cap for fullOutputMs; during a shutdown it ends
    // the connection quietly, otherwise it reports the failure.
    connect(full_, &QTimer::timeout, this, [this, fullOutputMs] {
        if (unsentBytes() < kMaxOutput)
            return;
        if (shutting_)
            finish();
        else
            fail(tr2(QStringLiteral("its output was not read for %1 s"), QStringLiteral("вывод не читался %1 с"))
                     .arg(fullOutputMs / 1000.0));
    });
    full_->setInterval(fullOutputMs);
    connect(socket_.get(), &QIODevice::readyRead, this, &WebSocketConnection::pump);
    // After each write, more queued frames are sent; below the cap the timer stops and reading
    // resumes if input is waiting. drained fires once nothing is left to send.
    const auto written = [this] {
        flush();
        if (finished_)
            return;
        if (unsentBytes() < kMaxOutput) {
            full_->stop();
            if (!in_.isEmpty() || socket_->bytesAvailable() > 0)
                QMetaObject::invokeMethod(this, &WebSocketConnection::pump, Qt::QueuedConnection);
        }
        if (unsentBytes() == 0 && !shutting_)
            emit drained();
    };
    connect(socket_.get(), &QIODevice::bytesWritten, this, written);
    if (auto* ssl = qobject_cast<QSslSocket*>(socket_.get()))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, written);
    // While shutting down, a disconnect is the expected end; otherwise it is reported once,
    // guarded by told_.
    connect(socket_.get(), &QAbstractSocket::disconnected, this, [this] {
        if (shutting_) {
            finish();
            return;
        }
        if (!told_) {
            told_ = true;
            emit closedByPeer(QString());
        }
    });
    // Queued, so it runs after the constructor returns.
    if (!in_.isEmpty())
        QMetaObject::invokeMethod(this, &WebSocketConnection::pump, Qt::QueuedConnection);
}

WebSocketConnection::~WebSocketConnection()
{
    // Signals are cut before the abort, so its disconnected signal does not reach this
    // half-destroyed object.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    if (ctx_)
        wslay_event_context_free(ctx_);
}

qint64 WebSocketConnection::socketUnsent() const
{
    if (!socket_)
        return 0;
    qint64 bytes = socket_->bytesToWrite();
    if (auto* ssl = qobject_cast<QSslSocket*>(socket_.get()))
        bytes += ssl->encryptedBytesToWrite();
    return bytes;
}

qint64 WebSocketConnection::unsentBytes() const
{
    // Wslay's queue adds at least 2 header bytes per frame: three queued empty pongs on an empty
    // socket count 6 bytes.
    if (finished_ || !ctx_)
        return 0;
    // A queued frame costs its header too, an empty pong included.
    return socketUnsent() + qint64(wslay_event_get_queued_msg_length(ctx_)) +
           2 * qint64(wslay_event_get_queued_msg_count(ctx_));
}

void WebSocketConnection::setReading(bool on)
{
    if (reading_ == on)
        return;
    reading_ = on;
    // Turning reading on queues a pump to take up input left waiting while reading was off.
    if (on)
        QMetaObject::invokeMethod(this, &WebSocketConnection::pump, Qt::QueuedConnection);
}

bool WebSocketConnection::isOpen() const
{
    return !finished_ && socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void WebSocketConnection::takeReceived(QByteArray& buffer)
{
    // Tells pump that a receiver took the inbox, so it is not cleared there.
    taken_ = true;
    buffer += inbox_;
    inbox_.clear();
}

void WebSocketConnection::send(const QByteArray& reply)
{
    if (shutting_ || !isOpen() || reply.isEmpty())
        return;
    // Every reply goes out as one binary message; empty replies are dropped.
    wslay_event_msg message{kBinary, reinterpret_cast<const uint8_t*>(reply.constData()), size_t(reply.size())};
    wslay_event_queue_msg(ctx_, &message);
    flush();
}

void WebSocketConnection::flush()
{
    if (finished_ || !ctx_ || !socket_)
        return;
    // Frames are written only while the socket is below the cap; the rest stay queued in wslay.
    if (wslay_event_want_write(ctx_) && socketUnsent() < kMaxOutput) {
        if (wslay_event_send(ctx_) != 0) {
            fail(tr2(QStringLiteral("the connection failed"), QStringLiteral("соединение прервано")));
            return;
        }
    }
    // Starts the full-output timer once, when output reaches the cap.
    if (unsentBytes() >= kMaxOutput && !full_->isActive())
        full_->start();
    // Once the close frame has gone, the connection ends.
    if (wslay_event_get_close_sent(ctx_) && !wslay_event_want_write(ctx_) && socketUnsent() == 0 &&
        socket_->state() == QAbstractSocket::ConnectedState)
        socket_->disconnectFromHost();
}

void WebSocketConnection::pump()
{
    if (pumping_ || finished_ || !ctx_)
        return;
    pumping_ = true;
    // Taken once, so a shut during this pump does not restart the loop.
    const bool reading = reading_ && !shutting_;
    while (reading && !finished_ && unsentBytes() < kMaxOutput && wslay_event_get_read_enabled(ctx_)) {
        // Refills in_ only up to kReadChunk, so the buffer stays bounded.
        if (in_.size() < weblimits::kReadChunk && socket_->bytesAvailable() > 0)
            in_ += socket_->read(weblimits::kReadChunk - in_.size());
        if (in_.isEmpty())
            break;
        const qsizetype before = in_.size();
        if (wslay_event_recv(ctx_) != 0) {
            // The flag is cleared before fail so that a later pump is not locked out.
            pumping_ = false;
            fail(tr2(QStringLiteral("the connection failed"), QStringLiteral("соединение прервано")));
            return;
        }
        // Flushing here sends pongs and the close at once, and makes unsentBytes count them for
        // the loop test.
        flush();
        // No bytes were taken, because recv blocked, so the loop stops instead of spinning.
        if (in_.size() == before)
            break;
    }
    if (shutting_ || !reading_) {
        // Nothing a closing connection sends is kept.
        if (shutting_ && socket_)
            socket_->skip(socket_->bytesAvailable());
    }
    flush();
    pumping_ = false;
    if (finished_)
        return;
    // Reading stops without a close from the peer and without a shut: the framing refused the
    // input itself.
    if (!told_ && !wslay_event_get_read_enabled(ctx_) && !wslay_event_get_close_received(ctx_) && !shutting_) {
        // The framing refused what came (unmasked, too long, malformed)
        // and has queued its close.
        told_ = true;
        inbox_.clear();
        // A code of 0 means no close code was sent, so the text reads "protocol error".
        const int code = wslay_event_get_status_code_sent(ctx_);
        emit closedByPeer(QStringLiteral("WebSocket closed (%1)").arg(code ? QString::number(code)
                                                                             : QStringLiteral("protocol error")));
        return;
    }
    if (!inbox_.isEmpty()) {
        // Reset before the signal, so only a takeReceived during this emit marks the inbox as
        // taken.
        taken_ = false;
        emit received();
        // Nobody took them (the session is gone or closing): not kept.
        if (!taken_)
            inbox_.clear();
    }
}

void WebSocketConnection::onMessage(int opcode, const QByteArray& payload, int status)
{
    // Once an end has been reported or a shutdown begun, later messages are ignored.
    if (shutting_ || told_)
        return;
    if (opcode == kBinary) {
        // Binary payloads are joined in arrival order with nothing between them.
        inbox_ += payload;
        return;
    }
    if (opcode == kText) {
        // A text message closes the connection with 1003.
        told_ = true;
        static const QByteArray reason = "binary messages only";
        wslay_event_queue_close(ctx_, 1003, reinterpret_cast<const uint8_t*>(reason.constData()),
                                size_t(reason.size()));
        inbox_.clear();
        emit closedByPeer(QStringLiteral("a text message where binary ones are expected"));
        return;
    }
    if (opcode == kClose) {
        // The framing answers the close; a browser's going away is an
        // ordinary disconnect.
        told_ = true;
        // 0 is no code, 1000 a normal close, 1001 going away; other codes are reported with the
        // reason after the 2-byte code.
        const bool orderly = status == 0 || status == 1000 || status == 1001;
        emit closedByPeer(orderly ? QString()
                                  : QStringLiteral("WebSocket closed (%1) %2")
                                        .arg(status)
                                        .arg(QString::fromUtf8(payload.mid(2))));
    }
}

void WebSocketConnection::fail(const QString& why)
{
    if (finished_)
        return;
    // During a shutdown a failure only ends the connection; nothing more is reported.
    if (shutting_) {
        finish();
        return;
    }
    if (socket_)
        socket_->abort();
    if (!told_) {
        told_ = true;
        emit closedByPeer(why);
    }
}

void WebSocketConnection::shut(int graceMs, CloseReason reason)
{
    if (shutting_)
        return;
    // Unread input is dropped at once; nothing received after this is handled.
    shutting_ = true;
    inbox_.clear();
    in_.clear();
    if (!isOpen() || !ctx_) {
        finish();
        return;
    }
    // The close frame follows what is still queued; its code tells the
    // app why (4000-4999 are the application's own).
    struct Told {
        int code;
        const char* reason;
    };
    // Closed keeps 1000; each other reason gets its own code and text.
    Told told{1000, "closed"};
    switch (reason) {
    case CloseReason::Closed: break;
    case CloseReason::Replaced: told = {kCloseReplaced, "replaced by a new connection"}; break;
    case CloseReason::Full: told = {kCloseFull, "server full"}; break;
    case CloseReason::PermitEnded: told = {kClosePermitEnded, "permit ended"}; break;
    case CloseReason::ByOperator: told = {kCloseByOperator, "closed by the operator"}; break;
    case CloseReason::Stopping: told = {1001, "server stopping"}; break;
    case CloseReason::DatabaseLost: told = {kCloseTryAgainLater, "database unavailable, try again later"}; break;
    case CloseReason::Refused: told = {1008, "refused"}; break;
    }
    wslay_event_queue_close(ctx_, uint16_t(told.code), reinterpret_cast<const uint8_t*>(told.reason),
                            std::strlen(told.reason));
    // Input still waiting on the socket is discarded, since a closing connection keeps nothing it
    // receives.
    socket_->skip(socket_->bytesAvailable());
    flush();
    // Whether or not the close frame goes out, the connection ends after graceMs; finish does
    // nothing if it has already run.
    QTimer::singleShot(graceMs, this, &WebSocketConnection::finish);
}

void WebSocketConnection::finish()
{
    // Idempotent: the timers, fail, disconnected and shut can all call it.
    if (finished_)
        return;
    finished_ = true;
    inbox_.clear();
    in_.clear();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    deleteLater();
}

}  // namespace pelmora
