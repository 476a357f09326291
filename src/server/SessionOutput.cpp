// The session server's output: the wire encodings with their traffic
// counters, the replies held behind one still being made, and the cap on
// what a phone may leave unread, whatever its output is.
#include "server/SessionServer.h"

#include "platform/Cp1251.h"
#include "platform/Language.h"
#include "platform/Metrics.h"
#include "server/Codec.h"
#include "server/PhoneSession.h"
#include "server/Picture.h"
#include "server/PictureWorker.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdint>

namespace pelmora {

namespace {

// Adding in unsigned 32-bit arithmetic makes a counter wrap instead of overflowing a signed int:
// 2147483647 plus 1 gives -2147483648.
qint32 addWrapping(qint32 counter, qint64 amount)
{
    return static_cast<qint32>(static_cast<std::uint32_t>(counter) +
                               static_cast<std::uint32_t>(amount));
}

}  // namespace

// --- Encodings and sending -----------------------------------------------

QByteArray SessionServer::EncodeText(const QString& text, const QString& ip)
{
    QByteArray encoded = codec::encodeReply(text);
    // One byte more than the encoded text is counted, for the '@' terminator the senders append.
    countOutbound(ip, static_cast<qint32>(encoded.size() + 1));
    return encoded;
}

QString SessionServer::DecodeText(QByteArrayView frame)
{
    const QByteArray bytes = codec::decodeFrame(frame);
    // The frame's '@' is likewise counted as one byte past the decoded bytes.
    totalIn_ = addWrapping(totalIn_, bytes.size() + 1);
    Metrics::process().bytesIn += static_cast<quint64>(bytes.size() + 1);
    trafficChanged();
    return cp1251::decode(bytes);
}

void SessionServer::countOutbound(const QString& ip, qint32 bytes)
{
    // A plain reply counts the same bytes to the server total and to the phone's own counter; a
    // picture's traffic may count them apart.
    countOutbound(ip, PictureTraffic{bytes, bytes});
}

void SessionServer::countOutbound(const QString& ip, const PictureTraffic& traffic)
{
    totalOut_ = addWrapping(totalOut_, traffic.totalOut);
    // The process metric is unsigned, so a negative amount adds nothing there, while the wrapping
    // total takes it as it is.
    Metrics::process().bytesOut += static_cast<quint64>(std::max(traffic.totalOut, 0));
    const int i = FindSlot(ip);
    // Traffic for an address without a slot still reaches the totals.
    if (i != SlotTable::kNone)
        slots_[i].TrafficOut = addWrapping(slots_[i].TrafficOut, traffic.trafficOut);
    trafficChanged();
}

void SessionServer::SendReply(const QString& ip, const QString& text)
{
    Connection* connection = openConnection(ip);
    // With no connection for ip the reply is still encoded and counted but never sent; a
    // connection whose output is full gets neither.
    if (connection && !admits(connection))
        return;
    QByteArray bytes = EncodeText(text, ip);
    bytes.append('@');
    if (connection)
        send(connection, bytes);
}

void SessionServer::SendRaw(const QString& ip, QByteArray markup)
{
    markup.append('@');
    Connection* connection = openConnection(ip);
    if (connection && admits(connection))
        send(connection, markup);
}

void SessionServer::SendReplyAfter(const QString& ip, const QString& text, int delayMs)
{
    Connection* connection = openConnection(ip);
    if (!connection || !admits(connection))
        return;
    QByteArray bytes = EncodeText(text, ip);
    bytes.append('@');
    // The delayed reply takes its place in the held queue now, so output sent meanwhile waits
    // behind it and the order is kept.
    const quint64 id = holdReply(connection);
    // While delayedReplies is above zero mustWait holds, so no further command of this phone is
    // read until the timer fires.
    ++sessionOf(connection).delayedReplies;
    QPointer<Connection> target(connection);
    // A precise timer: the delay is a promise to the phone, not a hint.
    QTimer::singleShot(std::max(delayMs, 0), Qt::PreciseTimer, this, [this, target, id, bytes] {
        // A connection destroyed during the delay leaves the QPointer null, and the reply is
        // dropped.
        if (!target)
            return;
        guarded(target->ip, [&] {
            --sessionOf(target).delayedReplies;
            fillReply(target, id, bytes);
            resume(target);
        });
    });
}

void SessionServer::SendPictureReply(const QString& ip, const QString& path, int targetSize,
                                     PictureComposer compose)
{
    Connection* connection = openConnection(ip);
    if (!connection || !admits(connection))
        return;
    const quint64 id = holdReply(connection);
    QPointer<Connection> target(connection);
    pictures_->make(path, targetSize, [this, target, id, compose = std::move(compose)](const QByteArray& jpeg) {
        if (!target)
            return;
        QByteArray bytes;
        guarded(target->ip, [&] {
            // If compose throws, guarded reports it and bytes stay empty, which fillReply treats
            // as a reply left out.
            bytes = compose(jpeg);
            bytes.append('@');
        });
        // A reply that could not be composed is left out; what waited
        // behind it goes on.
        fillReply(target, id, bytes);
        guarded(target->ip, [&] { resume(target); });
    });
}

quint64 SessionServer::holdReply(Connection* connection)
{
    // Ids start at 1 and grow with each held reply; entries queued by send() carry id 0 and are
    // ready at once.
    const quint64 id = ++lastReplyId_;
    sessionOf(connection).held.push_back({id, QByteArray(), false});
    return id;
}

void SessionServer::send(Connection* connection, const QByteArray& bytes)
{
    PhoneSession& session = sessionOf(connection);
    // While any reply is held, later output queues behind it as a ready entry, so the phone
    // receives everything in the order it was started.
    if (!session.held.empty()) {
        session.held.push_back({0, bytes, true});
        session.heldBytes += bytes.size();
    } else {
        connection->send(bytes);
    }
    watchFull(connection);
}

void SessionServer::fillReply(Connection* connection, quint64 id, const QByteArray& bytes)
{
    PhoneSession& session = sessionOf(connection);
    // An id no longer in the queue, because it was cleared at close, changes nothing.
    for (PhoneSession::Held& item : session.held) {
        if (item.id == id) {
            item.bytes = bytes;
            item.ready = true;
            session.heldBytes += bytes.size();
            break;
        }
    }
    // Entries leave from the front only once ready: with held [1 not ready, 2 ready], filling 2
    // sends nothing, and filling 1 then sends both.
    while (!session.held.empty() && session.held.front().ready) {
        PhoneSession::Held& front = session.held.front();
        session.heldBytes -= front.bytes.size();
        // Empty bytes are skipped and a closed connection sends nothing, but heldBytes still falls
        // by the entry's size.
        if (!front.bytes.isEmpty() && connection->isOpen())
            connection->send(front.bytes);
        session.held.pop_front();
    }
    // A connection marked to shut once its output is sent shuts here, with the grace time, when
    // the last held entry is gone.
    if (session.held.empty() && session.shutWhenSent)
        connection->shut(kCloseGraceMs, session.closeReason);
    else
        watchFull(connection);
}

bool SessionServer::outputFull(Connection* connection) const
{
    // Kept output is what the connection has not yet sent plus what is held; at kMaxUnsent or more
    // the connection counts as full.
    return connection->unsentBytes() + sessionOf(connection).heldBytes >= kMaxUnsent;
}

bool SessionServer::admits(Connection* connection)
{
    PhoneSession& session = sessionOf(connection);
    // The replies to the phone's own commands always go: they are bounded
    // by its commands not being read while it is full.
    if (session.cutting || !outputFull(connection))
        return true;
    // Anything else (pushed messages, pictures, the operator's texts) is
    // left out rather than kept without end.
    if (session.droppedPushes++ == 0)
        reportEvent(connection->ip,
                    tr2(QStringLiteral(" The client does not read its output: what is sent to it is left out "
                                       "until it does."),
                        QStringLiteral(" Клиент не читает вывод: то, что ему шлется, пропускается, пока он не "
                                       "прочтет.")));
    // A refused push also starts the full-output timer if none is running.
    watchFull(connection);
    return false;
}

void SessionServer::watchFull(Connection* connection)
{
    PhoneSession& session = sessionOf(connection);
    // There is one timer per spell of fullness: waitingForOutput stays set until resume clears it,
    // so repeated calls while full start nothing new.
    if (session.closing || session.waitingForOutput || !outputFull(connection))
        return;
    // Full, whatever filled it: unless the phone takes its output within
    // the time limit, it is closed.
    session.waitingForOutput = true;
    // The spell number lets an older timer see that it is stale: if the phone drained and then
    // filled again, fullSpell has grown and the old timer returns without acting.
    const quint64 spell = ++session.fullSpell;
    QPointer<Connection> target(connection);
    QTimer::singleShot(fullOutputMs_, this, [this, target, spell] {
        if (!target)
            return;
        const PhoneSession& waiting = sessionOf(target);
        if (waiting.closing || !waiting.waitingForOutput || waiting.fullSpell != spell)
            return;
        guarded(target->ip, [&] {
            // fullOutputMs_ is in milliseconds and the report shows seconds, so 30000 appears as
            // 30.
            reportEvent(target->ip,
                        tr2(QStringLiteral(" The client has not read its replies for %1 seconds and "
                                           "is disconnected.")
                                .arg(fullOutputMs_ / 1000.0),
                            QStringLiteral(" Клиент не читает ответы %1 секунд и отключается.")
                                .arg(fullOutputMs_ / 1000.0)));
            // Closing it as refused runs the disconnect sequence, which frees its slot.
            closeConnection(target, CloseReason::Refused);
        });
    });
}

}  // namespace pelmora
