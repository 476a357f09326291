#pragma once
// The client side of a WebSocket, as much as a phone needs: the opening
// handshake and the frames of RFC 6455. The server's answers (one reply per
// binary message) come out as the bytes the phone port would have sent.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace pelmora::phone::websocket {

enum Opcode : quint8 { Continuation = 0x0, Text = 0x1, Binary = 0x2, Close = 0x8, Ping = 0x9, Pong = 0xA };

// The opening request for `path` on host:port, with a fresh key.
QByteArray handshakeRequest(const QString& host, quint16 port, const QString& path, QByteArray* key);
// The Sec-WebSocket-Accept value the server must send for `key`.
QByteArray acceptFor(const QByteArray& key);

// One frame from the client: final, masked with a random key.
QByteArray clientFrame(Opcode opcode, QByteArrayView payload);

// Cuts the server's bytes into messages. Data frames are joined into whole
// messages; control frames come out on their own.
class Decoder {
public:
    struct Message {
        Opcode opcode = Binary;
        QByteArray payload;
    };

    void append(QByteArrayView bytes) { buffer_.append(bytes); }
    // The next whole message; nothing until one has arrived. A frame that
    // breaks the protocol sets failed().
    std::optional<Message> next();
    bool failed() const { return failed_; }

private:
    QByteArray buffer_;
    QByteArray partial_;
    Opcode partialOpcode_ = Binary;
    bool failed_ = false;
};

}  // namespace pelmora::phone::websocket
