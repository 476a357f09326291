// The PROXY protocol header a load balancer sends before a connection's own
// bytes.
#include "server/ProxyHeader.h"

#include <QList>

#include <algorithm>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace pelmora {

namespace {

const char kV2Signature[] = "\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0A";
constexpr qsizetype kV2SignatureSize = 12;
// The signature holds a zero byte, so the view takes its size explicitly; a view built from the
// array alone would stop at that zero.
const QByteArrayView kV2(kV2Signature, kV2SignatureSize);
const QByteArrayView kV1("PROXY ");

QString ipv4Text(const unsigned char* bytes)
{
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

// True when `bytes` and `prefix` agree as far as both go.
bool startsLike(QByteArrayView bytes, QByteArrayView prefix)
{
    // Comparing only the common length lets a few bytes that may still grow into a header count as
    // a match, so parse can wait instead of refusing them.
    const qsizetype n = std::min(bytes.size(), prefix.size());
    return bytes.first(n) == prefix.first(n);
}

proxy::Header invalid(const QString& problem)
{
    proxy::Header header;
    header.state = proxy::Header::State::Invalid;
    header.problem = problem;
    return header;
}

// An IPv4 address of a header (an IPv4-mapped IPv6 one included); empty
// when it is none.
QString sourceAddress(const QByteArray& text)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return ipv4Text(reinterpret_cast<const unsigned char*>(&v4.s_addr));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_V4MAPPED(&v6))
        return ipv4Text(v6.s6_addr + 12);
    return QString();
}

// Any address of the header's family (the balancer's own end may be IPv6).
bool isAddress(const QByteArray& text, bool v6)
{
    in6_addr any{};
    return ::inet_pton(v6 ? AF_INET6 : AF_INET, text.constData(), &any) == 1;
}

bool isPort(const QByteArray& text)
{
    bool ok = false;
    const uint port = text.toUInt(&ok);
    // toUInt accepts a leading '+', so it is refused here: "+80" is no port.
    return ok && port <= 65535 && !text.startsWith('+');
}

proxy::Header parseV1(QByteArrayView bytes)
{
    // The search for "\r\n" is limited to the first kMaxV1 bytes. With no end found, reaching that
    // limit is refused, and fewer bytes give the default Header, which means more bytes are
    // needed.
    const qsizetype end = bytes.first(std::min(bytes.size(), proxy::kMaxV1)).indexOf(QByteArrayView("\r\n"));
    if (end < 0) {
        if (bytes.size() >= proxy::kMaxV1)
            return invalid(QStringLiteral("a version 1 header longer than 107 bytes"));
        return {};
    }
    const QList<QByteArray> parts = bytes.first(end).toByteArray().split(' ');
    proxy::Header header;
    // The header's length counts the two bytes of "\r\n", so the connection's own bytes begin
    // right after it.
    header.length = end + 2;
    // UNKNOWN is accepted with any number of fields after it. It is marked local and gives no
    // source.
    if (parts.size() >= 2 && parts[1] == "UNKNOWN") {
        header.state = proxy::Header::State::Complete;
        header.local = true;
        return header;
    }
    if (parts.size() != 6 || (parts[1] != "TCP4" && parts[1] != "TCP6"))
        return invalid(QStringLiteral("a malformed version 1 header"));
    const bool v6 = parts[1] == "TCP6";
    // A TCP6 source only counts when it is IPv4-mapped. Any other valid IPv6 source leaves
    // header.source empty and is refused with its own message.
    header.source = isAddress(parts[2], v6) ? sourceAddress(parts[2]) : QString();
    if (header.source.isEmpty() || !isAddress(parts[3], v6) || !isPort(parts[4]) || !isPort(parts[5])) {
        // An IPv6 phone cannot be told apart by an IPv4 session key.
        return invalid(v6 && isAddress(parts[2], v6) ? QStringLiteral("a version 1 header with an IPv6 source")
                                          : QStringLiteral("a malformed version 1 header"));
    }
    header.state = proxy::Header::State::Complete;
    return header;
}

proxy::Header parseV2(QByteArrayView bytes)
{
    if (bytes.size() < 16)
        return {};
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned version = b[12] >> 4;
    const unsigned command = b[12] & 0x0F;
    const unsigned family = b[13];
    // The address block's length is big-endian in bytes 14 and 15: 0x00 0x0C gives 12, so the
    // header takes 16 + 12 = 28 bytes.
    const qsizetype length = (qsizetype(b[14]) << 8) | b[15];
    if (version != 2 || command > 1)
        return invalid(QStringLiteral("a version 2 header of an unknown version or command"));
    // The size limit is checked before the wait for missing bytes, so an oversized header is
    // refused at once rather than after its whole announced length has arrived.
    if (16 + length > proxy::kMaxV2)
        return invalid(QStringLiteral("a version 2 header of %1 bytes, more than %2").arg(16 + length).arg(proxy::kMaxV2));
    if (bytes.size() < 16 + length)
        return {};
    proxy::Header header;
    header.length = 16 + length;
    // Command 0 is marked local with no source, whatever its family and address block.
    if (command == 0) {
        header.state = proxy::Header::State::Complete;
        header.local = true;
        return header;
    }
    // The source address comes first in the address block, at byte 16. A mapped IPv6 source keeps
    // its IPv4 part in its last four bytes, from byte 28.
    if (family == 0x11 && length >= 12) {
        header.source = ipv4Text(b + 16);
    } else if (family == 0x21 && length >= 36) {
        in6_addr v6{};
        std::memcpy(v6.s6_addr, b + 16, 16);
        if (!IN6_IS_ADDR_V4MAPPED(&v6))
            return invalid(QStringLiteral("a version 2 header with an IPv6 source"));
        header.source = ipv4Text(b + 28);
    } else {
        return invalid(QStringLiteral("a version 2 header of a family other than TCP over IPv4"));
    }
    header.state = proxy::Header::State::Complete;
    return header;
}

}  // namespace

namespace proxy {

Header parse(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    // Fewer bytes than the full signature give the default Header, the same answer as a header
    // whose end has not arrived yet.
    if (startsLike(bytes, kV2))
        return bytes.size() < kV2SignatureSize ? Header{} : parseV2(bytes);
    if (startsLike(bytes, kV1))
        return bytes.size() < kV1.size() ? Header{} : parseV1(bytes);
    return invalid(QStringLiteral("no PROXY protocol header"));
}

bool looksLikeHeader(QByteArrayView bytes)
{
    // Unlike parse, this needs the whole prefix to be present, and only the first four signature
    // bytes are checked for version 2.
    return bytes.startsWith(kV1) || bytes.startsWith(kV2.first(4));
}

}  // namespace proxy

}  // namespace pelmora
