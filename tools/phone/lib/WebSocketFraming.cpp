/*
 * Builds the client's side of a WebSocket: the opening request with its key, the accept value that
 * key demands, masked outgoing frames, and a Decoder that keeps unread bytes and a partly joined
 * data message between calls to next().
 */
#include "WebSocketFraming.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace pelmora::phone::websocket {

namespace {

// The fixed value the WebSocket handshake appends to the client's key before hashing.
const QByteArray kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

}  // namespace

QByteArray handshakeRequest(const QString& host, quint16 port, const QString& path, QByteArray* key)
{
    QByteArray nonce(16, Qt::Uninitialized);
    // Sixteen random bytes, filled as four 32-bit words, give the Base64 key.
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(nonce.data()), 4);
    *key = nonce.toBase64();
    const QByteArray authority = host.toUtf8() + ':' + QByteArray::number(port);
    return "GET " + path.toUtf8() + " HTTP/1.1\r\n"
           "Host: " + authority + "\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Key: " + *key + "\r\n"
           "Sec-WebSocket-Version: 13\r\n"
           "\r\n";
}

QByteArray acceptFor(const QByteArray& key)
{
    // The server's Sec-WebSocket-Accept must equal this Base64 SHA-1 of the key and the fixed
    // value.
    return QCryptographicHash::hash(key + kGuid, QCryptographicHash::Sha1).toBase64();
}

QByteArray clientFrame(Opcode opcode, QByteArrayView payload)
{
    QByteArray frame;
    frame.reserve(payload.size() + 14);
    frame.append(char(0x80 | opcode));
    const qsizetype size = payload.size();
    if (size < 126) {
        frame.append(char(0x80 | size));
    } else if (size < 65536) {
        frame.append(char(0x80 | 126));
        frame.append(char(size >> 8));
        frame.append(char(size & 0xFF));
    } else {
        frame.append(char(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((quint64(size) >> shift) & 0xFF));
    }
    // Every client frame is masked with a fresh key; each payload byte is XORed with key byte i %
    // 4.
    const quint32 mask = QRandomGenerator::global()->generate();
    const char key[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
    frame.append(key, 4);
    for (qsizetype i = 0; i < size; ++i)
        frame.append(char(payload[i] ^ key[i % 4]));
    return frame;
}

std::optional<Decoder::Message> Decoder::next()
{
    while (!failed_) {
        if (buffer_.size() < 2)
            return std::nullopt;
        const auto byte = [&](qsizetype i) { return quint8(buffer_[i]); };
        const bool final = byte(0) & 0x80;
        const auto opcode = Opcode(byte(0) & 0x0F);
        const bool masked = byte(1) & 0x80;
        quint64 size = byte(1) & 0x7F;
        qsizetype at = 2;
        if (size == 126) {
            if (buffer_.size() < 4)
                return std::nullopt;
            size = (quint64(byte(2)) << 8) | byte(3);
            at = 4;
        } else if (size == 127) {
            if (buffer_.size() < 10)
                return std::nullopt;
            size = 0;
            for (int i = 2; i < 10; ++i)
                size = (size << 8) | byte(i);
            at = 10;
        }
        // A server never masks; a length past what fits is no WebSocket.
        if (masked || size > quint64(64) * 1024 * 1024) {
            failed_ = true;
            return std::nullopt;
        }
        // Too few bytes for the payload yet: the frame stays in the buffer and is read again on a
        // later call.
        if (quint64(buffer_.size() - at) < size)
            return std::nullopt;
        QByteArray payload = buffer_.mid(at, qsizetype(size));
        buffer_.remove(0, at + qsizetype(size));
        // Control frames pass straight out, even between fragments of a data message.
        if (opcode >= Close) {
            return Message{opcode, payload};
        }
        if (opcode != Continuation)
            partialOpcode_ = opcode;
        partial_ += payload;
        // Non-final fragments loop on to the next frame; the message keeps the opcode of its first
        // fragment.
        if (final) {
            Message message{partialOpcode_, partial_};
            partial_.clear();
            return message;
        }
    }
    return std::nullopt;
}

}  // namespace pelmora::phone::websocket
