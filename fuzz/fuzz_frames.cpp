// The inbound wire: bytes cut into frames at "@" as the session server cuts
// a connection's buffer, each frame decoded leniently from Base64 into
// Windows-1251 text. Checks that Base64 of any bytes decodes back to them.
#include "platform/Cp1251.h"
#include "server/Codec.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // The buffer of one session: every "@" ends a message; what follows
    // the last one waits for more bytes.
    qsizetype pos = 0;
    for (qsizetype end = bytes.indexOf('@', pos); end >= 0; end = bytes.indexOf('@', pos)) {
        const QByteArray decoded = pelmora::codec::decodeFrame(QByteArrayView(bytes).sliced(pos, end - pos));
        const QString text = pelmora::cp1251::decode(decoded);
        if (text.size() != decoded.size())
            std::abort();  // one character per byte
        pos = end + 1;
    }

    // Strict Base64 of the bytes reads back as the bytes.
    if (pelmora::codec::decodeFrame(bytes.toBase64()) != bytes)
        std::abort();
    // A reply the server writes is Base64 of UTF-8 and never holds "@".
    const QString text = pelmora::cp1251::decode(bytes);
    const QByteArray reply = pelmora::codec::encodeReply(text);
    if (reply.contains('@') || QByteArray::fromBase64(reply) != text.toUtf8())
        std::abort();
    return 0;
}
