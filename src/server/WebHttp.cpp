/*
 * Reads HTTP request heads from one socket and hands each, as an HttpRequest, to the handler,
 * until the connection closes or its socket is taken for a WebSocket. The Boost.Beast parser reads
 * heads only (empty body, not eager), so the bytes after a head stay in in_. pump is driven by
 * readyRead and by onWritten once the output falls below kMaxOutput. Three single-shot timers
 * share the socket: deadline_ limits the wait for a complete head, full_ limits how long the
 * output may stay at the cap, and grace_ limits how long a close may take.
 */
#include "server/WebHttp.h"

#include "platform/Language.h"
#include "server/WebTransport.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

namespace pelmora {

namespace http = boost::beast::http;
using weblimits::kMaxOutput;

// --- HttpRequest ------------------------------------------------------------

QByteArray HttpRequest::value(const QByteArray& name) const
{
    // Every field of that name is joined in arrival order, not only the first: fields "gzip" and
    // "br" give "gzip, br"; no such field gives an empty array.
    QByteArray joined;
    int found = 0;
    for (const auto& [field, value] : fields) {
        if (field != name)
            continue;
        // The post-increment puts ", " before every value but the first.
        if (found++ > 0)
            joined += ", ";
        joined += value;
    }
    return joined;
}

// Names are compared exactly; pump stores them in lower case, so callers must pass lower-case
// names.
int HttpRequest::count(const QByteArray& name) const
{
    int found = 0;
    for (const auto& field : fields)
        found += field.first == name ? 1 : 0;
    return found;
}

// Works on the joined value, so tokens spread over repeated fields count too: "Connection:
// keep-alive, Upgrade" holds "upgrade" in any case.
bool HttpRequest::hasToken(const QByteArray& name, const QByteArray& token) const
{
    for (const QByteArray& part : value(name).split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// --- WebHttpConnection ------------------------------------------------------

struct WebHttpConnection::Parser {
    // header_limit makes an over-long head fail with header_limit; eager(false) makes put stop at
    // the end of the head, leaving any body or WebSocket bytes unconsumed.
    Parser()
    {
        parser.header_limit(static_cast<std::uint32_t>(WebPhoneServer::kMaxHead));
        parser.eager(false);
    }
    http::request_parser<http::empty_body> parser;
};

WebHttpConnection::WebHttpConnection(QTcpSocket* socket, const QHostAddress& peer, const QString& proxied,
                                     int fullOutputMs, QObject* parent)
    : QObject(parent),
      socket_(socket),
      peer_(peer),
      proxied_(proxied),
      parser_(std::make_unique<Parser>()),
      fullOutputMs_(fullOutputMs)
{
    // The socket is deleted with this object unless takeSocket has released it first.
    socket_->setParent(this);
    // Keeps Qt from buffering more than kReadChunk ahead of pump, so input that pump is not
    // reading stays in the kernel.
    socket_->setReadBufferSize(weblimits::kReadChunk);
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    // Runs when kHeadMs pass without a complete head; an idle connection is aborted silently, and
    // only a partly received head is reported.
    connect(deadline_, &QTimer::timeout, this, [this] {
        if (closing_ || !socket_)
            return;
        // A connection kept open between requests (or opened ahead by a
        // browser) and left quiet just ends.
        if (refusal_ && partial_)
            refusal_(tr2(QStringLiteral("no complete request within %1 s"),
                         QStringLiteral("нет полного запроса за %1 с"))
                         .arg(WebPhoneServer::kHeadMs / 1000));
        socket_->abort();
    });
    // The first head must arrive within kHeadMs of the connection being accepted.
    restartDeadline();
    full_ = new QTimer(this);
    full_->setSingleShot(true);
    // The output may have drained just before the timeout, so the cap is checked again before
    // aborting.
    connect(full_, &QTimer::timeout, this, [this] {
        if (!socket_ || unsent() < kMaxOutput)
            return;
        if (refusal_)
            refusal_(tr2(QStringLiteral("its answers were not read for %1 s"),
                         QStringLiteral("ответы не читались %1 с"))
                         .arg(fullOutputMs_ / 1000.0));
        socket_->abort();
    });
    connect(socket_, &QIODevice::readyRead, this, &WebHttpConnection::pump);
    connect(socket_, &QIODevice::bytesWritten, this, &WebHttpConnection::onWritten);
    // With TLS, the encrypted queue also drains, so both signals must reach onWritten.
    if (auto* ssl = qobject_cast<QSslSocket*>(socket_))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, &WebHttpConnection::onWritten);
    connect(socket_, &QAbstractSocket::disconnected, this, &WebHttpConnection::finish);
    // A socket that is already disconnected will never emit disconnected; finish is queued so that
    // the constructor and the caller's setup can finish first.
    if (socket_->state() != QAbstractSocket::ConnectedState)
        QTimer::singleShot(0, this, &WebHttpConnection::finish);
}

WebHttpConnection::~WebHttpConnection()
{
    // takeSocket has already emitted gone, so a taken connection does not emit it twice.
    if (!taken_)
        emit gone();
}

void WebHttpConnection::restartDeadline()
{
    deadline_->start(WebPhoneServer::kHeadMs);
}

qint64 WebHttpConnection::unsent() const
{
    if (!socket_)
        return 0;
    // Counts the plain bytes and, for TLS, the encrypted bytes still waiting, since both hold
    // memory for this client.
    qint64 bytes = socket_->bytesToWrite();
    if (auto* ssl = qobject_cast<QSslSocket*>(socket_))
        bytes += ssl->encryptedBytesToWrite();
    return bytes;
}

void WebHttpConnection::send(const QByteArray& bytes)
{
    if (!socket_ || closing_)
        return;
    // The write always happens, even past the cap; the cap only stops pump from reading further
    // requests.
    socket_->write(bytes);
    if (unsent() >= kMaxOutput && !full_->isActive()) {
        // Nothing is read until the client takes its answers: the time
        // for a head runs again from then, and this spell has its own.
        deadline_->stop();
        full_->start(fullOutputMs_);
    }
}

void WebHttpConnection::onWritten()
{
    if (!socket_)
        return;
    // Reading resumes only when the output falls below the cap while full_ is running; this also
    // gives the next head a fresh kHeadMs.
    if (unsent() < kMaxOutput && full_->isActive()) {
        full_->stop();
        if (!closing_) {
            restartDeadline();
            pump();
        }
    }
}

void WebHttpConnection::close()
{
    if (!socket_ || closing_)
        return;
    closing_ = true;
    // Buffered input and the parser are dropped so that no further request is handled.
    in_.clear();
    parser_.reset();
    deadline_->stop();
    // disconnectFromHost waits for the queued bytes; if the client does not take them within
    // kCloseGraceMs, the timer aborts instead.
    grace_ = new QTimer(this);
    grace_->setSingleShot(true);
    connect(grace_, &QTimer::timeout, this, [this] {
        if (socket_)
            socket_->abort();
    });
    grace_->start(WebPhoneServer::kCloseGraceMs);
    socket_->disconnectFromHost();
}

void WebHttpConnection::refuse(int status, const QString& text)
{
    if (refusal_)
        refusal_(text);
    // Statuses other than 400 and 431 still get the text "Bad Request".
    static const QHash<int, QByteArray> reasons = {{400, "Bad Request"}, {431, "Request Header Fields Too Large"}};
    const QByteArray body = reasons.value(status, "Bad Request") + "\n";
    send("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasons.value(status, "Bad Request") +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body);
    close();
}

std::unique_ptr<QTcpSocket> WebHttpConnection::takeSocket(QByteArray* early)
{
    // The unique_ptr is built before the null check, so a missing socket gives an empty pointer.
    std::unique_ptr<QTcpSocket> socket(socket_);
    if (!socket_)
        return socket;
    // Signals and the parent are cut so that the deleteLater below cannot reach the socket.
    socket_->disconnect(this);
    socket_->setParent(nullptr);
    socket_ = nullptr;
    *early = std::exchange(in_, {});
    taken_ = true;
    deadline_->stop();
    full_->stop();
    emit gone();
    deleteLater();
    return socket;
}

void WebHttpConnection::finish()
{
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    in_.clear();
    deleteLater();
}

void WebHttpConnection::pump()
{
    // Guards against reentry from a handler or from onWritten; Done clears the flag on every
    // return path.
    if (pumping_)
        return;
    pumping_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{pumping_};
    while (socket_ && !closing_ && unsent() < kMaxOutput) {
        // Read ahead only as far as one head may go.
        const qsizetype room = WebPhoneServer::kMaxHead + 1 - in_.size();
        if (room > 0 && socket_->bytesAvailable() > 0)
            in_ += socket_->read(room);
        if (in_.isEmpty())
            return;
        partial_ = true;
        http::request_parser<http::empty_body>& parser = parser_->parser;
        boost::beast::error_code error;
        // The bytes the parser used are removed; the rest wait for more input.
        const std::size_t used = parser.put(boost::asio::const_buffer(in_.constData(), std::size_t(in_.size())), error);
        in_.remove(0, qsizetype(used));
        if (error == http::error::need_more) {
            // The head is still incomplete, yet the buffer already holds more than kMaxHead bytes.
            if (in_.size() > WebPhoneServer::kMaxHead) {
                refuse(431, tr2(QStringLiteral("a request head longer than %1 bytes"),
                                QStringLiteral("заголовок запроса длиннее %1 байт"))
                                .arg(WebPhoneServer::kMaxHead));
                return;
            }
            // Waits for the next readyRead when the socket is empty or the buffer is full.
            if (socket_->bytesAvailable() == 0 || room <= 0)
                return;
            continue;
        }
        if (!parser.is_header_done()) {
            if (error) {
                const bool tooLong = error == http::error::header_limit;
                refuse(tooLong ? 431 : 400,
                       tooLong ? tr2(QStringLiteral("a request head longer than %1 bytes"),
                                     QStringLiteral("заголовок запроса длиннее %1 байт"))
                                     .arg(WebPhoneServer::kMaxHead)
                               : tr2(QStringLiteral("a malformed request (%1)"),
                                     QStringLiteral("неверный запрос (%1)"))
                                     .arg(QString::fromStdString(error.message())));
                return;
            }
            // No error and the head not yet done: the rest of in_ is fed again.
            continue;
        }
        const auto& message = parser.get();
        HttpRequest request;
        request.method = QByteArray(message.method_string().data(), qsizetype(message.method_string().size()));
        request.target = QByteArray(message.target().data(), qsizetype(message.target().size()));
        request.version = int(message.version());
        for (const auto& field : message) {
            const auto name = field.name_string();
            const auto value = field.value();
            request.fields.append({QByteArray(name.data(), qsizetype(name.size())).toLower(),
                                   QByteArray(value.data(), qsizetype(value.size()))});
        }
        // A head that leaves the parser unfinished means a body follows.
        request.hasBody = !parser.is_done() || bool(error);
        // A Beast parser reads one message, so each request gets a new one.
        parser_ = std::make_unique<Parser>();
        partial_ = false;
        // Each following head gets its own kHeadMs.
        restartDeadline();
        if (handler_)
            handler_(*this, request);
        // A body is never read: the answer goes and so does the connection.
        if (request.hasBody)
            close();
    }
}

}  // namespace pelmora
