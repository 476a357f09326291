#pragma once
// The wire encodings of the phone protocol, as pure functions. The server
// counts traffic around them (SessionServer::EncodeText / DecodeText).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace pelmora::codec {

// A reply as it goes on the wire (without the final "@"): the text as
// UTF-8, in standard Base64 with padding and no line breaks.
QByteArray encodeReply(const QString& text);

// The bytes of an inbound frame: Base64 read leniently. Characters outside
// the alphabet are skipped, a pad mark ends the decoding, and a final group
// of fewer than four characters is dropped. The bytes are Windows-1251 text.
QByteArray decodeFrame(QByteArrayView frame);

}  // namespace pelmora::codec
