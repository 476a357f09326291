// The PROXY protocol header parser on its own: versions 1 and 2, the
// balancer's own connections, cut and overlong headers, and the phone's
// bytes that follow a header left to the phone.
#include "server/ProxyHeader.h"

#include <QHostAddress>
#include <QtEndian>
#include <QtTest>

#include <cstring>

using namespace pelmora;

namespace {

// The 12-byte signature that opens every version 2 header. v2Header builds on it, and
// looksLikeHeader_data uses its first 4 bytes on their own as a prefix that must already be
// recognised.
const QByteArray kSignature("\x0D\x0A\x0D\x0A\x00\x0D\x0A\x51\x55\x49\x54\x0A", 12);

// Builds the 16-byte fixed part, which is the signature, then the version and command byte, then
// the family byte, then the size of `addresses` as two bytes with the high one first. `addresses`
// follows it, so a TCP4 header with 12 address bytes is 16 + 12 = 28 bytes long. Passing
// `signature` lets a row corrupt it.
QByteArray v2Header(quint8 versionCommand, quint8 family, const QByteArray& addresses,
                    const QByteArray& signature = kSignature)
{
    QByteArray header = signature;
    header.append(char(versionCommand));
    header.append(char(family));
    header.append(char(addresses.size() >> 8));
    header.append(char(addresses.size() & 0xFF));
    return header + addresses;
}

// TCP over IPv4 from `source` to 10.0.0.1, ports 40000 and 25000.
QByteArray v4Addresses(const QString& source)
{
    // Twelve bytes: the source and destination addresses take 4 bytes each, and the source and
    // destination ports take 2 bytes each, all big-endian.
    QByteArray addresses(12, '\0');
    qToBigEndian(QHostAddress(source).toIPv4Address(), addresses.data());
    qToBigEndian(QHostAddress(QStringLiteral("10.0.0.1")).toIPv4Address(), addresses.data() + 4);
    qToBigEndian(quint16(40000), addresses.data() + 8);
    qToBigEndian(quint16(25000), addresses.data() + 10);
    return addresses;
}

// TCP over IPv6 from `source` to ::1, ports 40000 and 25000.
QByteArray v6Addresses(const QString& source)
{
    // 36 = 16 + 16 + 2 + 2. The Q_IPV6ADDR bytes are already in network order, so they are copied
    // as they are, and only the ports are converted.
    QByteArray addresses(36, '\0');
    const Q_IPV6ADDR from = QHostAddress(source).toIPv6Address();
    const Q_IPV6ADDR to = QHostAddress(QStringLiteral("::1")).toIPv6Address();
    std::memcpy(addresses.data(), from.c, 16);
    std::memcpy(addresses.data() + 16, to.c, 16);
    qToBigEndian(quint16(40000), addresses.data() + 32);
    qToBigEndian(quint16(25000), addresses.data() + 34);
    return addresses;
}

// A type-length-value extension of a version 2 header.
QByteArray tlv(quint8 type, const QByteArray& value)
{
    // Three bytes of type and length come before the value, so tlv(0x05, "unique-id") is 3 + 9 =
    // 12 bytes and an 80-byte value gives 83.
    QByteArray bytes;
    bytes.append(char(type));
    bytes.append(char(value.size() >> 8));
    bytes.append(char(value.size() & 0xFF));
    return bytes + value;
}

}  // namespace

// Runs the parser directly on byte arrays, with no sockets and no server.
class TestProxyHeader : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void looksLikeHeader_data();
    void looksLikeHeader();
};

// `state` holds proxy::Header::State as an int. `local`, `source` and `length` are checked only
// for Complete rows, so Invalid and Incomplete rows carry placeholders.
void TestProxyHeader::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("state");  // proxy::Header::State
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("length");

    using S = proxy::Header::State;
    const QByteArray v1 = "PROXY TCP4 192.0.2.7 10.0.0.1 40000 25000\r\n";
    const QByteArray v2 = v2Header(0x21, 0x11, v4Addresses(QStringLiteral("192.0.2.8")));
    const QByteArray phone = "TG9naW4=@";

    // Version 1.
    QTest::newRow("v1 TCP4") << v1 << int(S::Complete) << false << "192.0.2.7" << int(v1.size());
    // `length` stops where the header ends, so the phone's bytes or a second header behind it stay
    // unread.
    QTest::newRow("v1 TCP4, the phone's bytes behind it")
        << v1 + phone << int(S::Complete) << false << "192.0.2.7" << int(v1.size());
    QTest::newRow("v1 TCP4, a second header behind it")
        << v1 + v1 << int(S::Complete) << false << "192.0.2.7" << int(v1.size());
    // An IPv4-mapped source is reported as plain IPv4. The line is 45 bytes: 11 for "PROXY TCP6 ",
    // 16 for the source, then " ::1 40000 25000" and CRLF.
    QTest::newRow("v1 TCP6, IPv4-mapped") << QByteArray("PROXY TCP6 ::ffff:192.0.2.9 ::1 40000 25000\r\n")
                                          << int(S::Complete) << false << "192.0.2.9" << 45;
    // A real IPv6 source is refused. So is an IPv6 address written under TCP4.
    QTest::newRow("v1 TCP6 source") << QByteArray("PROXY TCP6 2001:db8::1 ::1 40000 25000\r\n") << int(S::Invalid)
                                    << false << "" << 0;
    QTest::newRow("v1 TCP6 addresses under TCP4")
        << QByteArray("PROXY TCP4 ::ffff:192.0.2.9 ::1 40000 25000\r\n") << int(S::Invalid) << false << "" << 0;
    // UNKNOWN marks the balancer's own connection (local) and has no source. The bytes are "PROXY
    // UNKNOWN" plus CRLF, 13 + 2 = 15, and any addresses after UNKNOWN are skipped up to the CRLF
    // (35 bytes).
    QTest::newRow("v1 UNKNOWN") << QByteArray("PROXY UNKNOWN\r\n") << int(S::Complete) << true << "" << 15;
    QTest::newRow("v1 UNKNOWN with addresses, the phone's bytes behind it")
        << QByteArray("PROXY UNKNOWN ffff::1 ffff::2 1 2\r\n") + phone << int(S::Complete) << true << "" << 35;
    // A line stays Incomplete until its CRLF arrives, even when only the line feed is missing.
    QTest::newRow("v1, cut") << v1.left(20) << int(S::Incomplete) << false << "" << 0;
    QTest::newRow("v1, cut before its line feed") << v1.chopped(1) << int(S::Incomplete) << false << "" << 0;
    QTest::newRow("v1, first letters") << QByteArray("PRO") << int(S::Incomplete) << false << "" << 0;
    QTest::newRow("v1, no such address") << QByteArray("PROXY TCP4 999.0.2.7 10.0.0.1 40000 25000\r\n")
                                         << int(S::Invalid) << false << "" << 0;
    QTest::newRow("v1, port out of range")
        << QByteArray("PROXY TCP4 192.0.2.7 10.0.0.1 70000 25000\r\n") << int(S::Invalid) << false << "" << 0;
    QTest::newRow("v1, a field missing") << QByteArray("PROXY TCP4 192.0.2.7 10.0.0.1 40000\r\n") << int(S::Invalid)
                                         << false << "" << 0;
    QTest::newRow("v1, UDP") << QByteArray("PROXY UDP4 192.0.2.7 10.0.0.1 40000 25000\r\n") << int(S::Invalid)
                             << false << "" << 0;
    // The limit is 107 bytes including CRLF: 14 + 91 + 2 = 107 is accepted, and 92 x's make it
    // 108, which is Invalid. A 131-byte line with no end is Invalid, not Incomplete.
    QTest::newRow("v1, 107 bytes with its end")
        << QByteArray("PROXY UNKNOWN ") + QByteArray(91, 'x') + "\r\n" << int(S::Complete) << true << "" << 107;
    QTest::newRow("v1, longer than 107 bytes")
        << QByteArray("PROXY TCP4 ") + QByteArray(120, '1') << int(S::Invalid) << false << "" << 0;
    QTest::newRow("v1, its end past 107 bytes")
        << QByteArray("PROXY UNKNOWN ") + QByteArray(92, 'x') + "\r\n" << int(S::Invalid) << false << "" << 0;
    // The "PROXY" prefix must be upper case.
    QTest::newRow("v1, lower case") << QByteArray("proxy TCP4 192.0.2.7 10.0.0.1 40000 25000\r\n")
                                    << int(S::Invalid) << false << "" << 0;

    // Version 2.
    QTest::newRow("v2 TCP4") << v2 << int(S::Complete) << false << "192.0.2.8" << 28;
    QTest::newRow("v2 TCP4, the phone's bytes behind it") << v2 + phone << int(S::Complete) << false << "192.0.2.8"
                                                           << 28;
    // 16 fixed bytes + 36 address bytes = 52. As in version 1, only an IPv4-mapped IPv6 source is
    // accepted.
    QTest::newRow("v2 TCP6, IPv4-mapped")
        << v2Header(0x21, 0x21, v6Addresses(QStringLiteral("::ffff:192.0.2.10"))) + phone << int(S::Complete)
        << false << "192.0.2.10" << 52;
    QTest::newRow("v2 TCP6 source") << v2Header(0x21, 0x21, v6Addresses(QStringLiteral("2001:db8::1")))
                                    << int(S::Invalid) << false << "" << 0;
    // Extensions after the addresses count toward the length and are skipped: 16 + 12 + 12 + 83 =
    // 123.
    QTest::newRow("v2 with extensions")
        << v2Header(0x21, 0x11,
                    v4Addresses(QStringLiteral("192.0.2.11")) + tlv(0x05, "unique-id") + tlv(0x04, QByteArray(80, '\0')))
               + phone
        << int(S::Complete) << false << "192.0.2.11" << 16 + 12 + 12 + 83;
    // Dropping 3 bytes leaves fewer bytes than the declared length, so the parser waits for more.
    QTest::newRow("v2 with extensions, cut in them")
        << v2Header(0x21, 0x11, v4Addresses(QStringLiteral("192.0.2.11")) + tlv(0x05, "unique-id")).chopped(3)
        << int(S::Incomplete) << false << "" << 0;
    // Command 0x20 is LOCAL. Any addresses are consumed (28 bytes) but no source is taken from
    // them.
    QTest::newRow("v2 LOCAL") << v2Header(0x20, 0x00, {}) << int(S::Complete) << true << "" << 16;
    QTest::newRow("v2 LOCAL with addresses, the phone's bytes behind it")
        << v2Header(0x20, 0x11, v4Addresses(QStringLiteral("192.0.2.12"))) + phone << int(S::Complete) << true << ""
        << 28;
    // These cut inside the 12-byte signature, the 16-byte fixed part and the 12 address bytes in
    // turn.
    QTest::newRow("v2, cut in the signature") << v2.left(7) << int(S::Incomplete) << false << "" << 0;
    QTest::newRow("v2, cut in the fixed part") << v2.left(14) << int(S::Incomplete) << false << "" << 0;
    QTest::newRow("v2, cut in the addresses") << v2.left(20) << int(S::Incomplete) << false << "" << 0;
    // 16 + 12 + (kMaxV2 - 28) = kMaxV2 bytes exactly. One byte more is refused.
    QTest::newRow("v2, the longest allowed")
        << v2Header(0x21, 0x11, v4Addresses(QStringLiteral("192.0.2.13")) + QByteArray(proxy::kMaxV2 - 28, '\0'))
        << int(S::Complete) << false << "192.0.2.13" << int(proxy::kMaxV2);
    QTest::newRow("v2, a byte longer than allowed")
        << v2Header(0x21, 0x11, v4Addresses(QStringLiteral("192.0.2.13")) + QByteArray(proxy::kMaxV2 - 27, '\0'))
        << int(S::Invalid) << false << "" << 0;
    // The length field declares 4000 bytes that have not arrived. The row expects Invalid, not
    // Incomplete, so the limit is checked against the declared length without waiting for the
    // body.
    QTest::newRow("v2, its length far too long, nothing behind it")
        << v2.left(14) + QByteArray("\x0F\xA0", 2) << int(S::Invalid) << false << "" << 0;
    // The high nibble is the version and the low nibble is the command. In the family byte, 0x12
    // is UDP.
    QTest::newRow("v2 version 3") << v2Header(0x31, 0x11, v4Addresses(QStringLiteral("192.0.2.8"))) << int(S::Invalid)
                                  << false << "" << 0;
    QTest::newRow("v2 command 2") << v2Header(0x22, 0x11, v4Addresses(QStringLiteral("192.0.2.8")))
                                  << int(S::Invalid) << false << "" << 0;
    QTest::newRow("v2 UDP") << v2Header(0x21, 0x12, v4Addresses(QStringLiteral("192.0.2.8"))) << int(S::Invalid)
                            << false << "" << 0;
    // A TCP4 family needs 12 address bytes, and a declared 8 is refused rather than read.
    QTest::newRow("v2 TCP4 with too few address bytes") << v2Header(0x21, 0x11, QByteArray(8, '\1'))
                                                        << int(S::Invalid) << false << "" << 0;
    // The signature's last byte is wrong. Even the 12 signature bytes alone, with nothing after
    // them, are enough to refuse it.
    QByteArray wrong = kSignature;
    wrong[11] = 'X';
    QTest::newRow("v2, wrong signature") << v2Header(0x21, 0x11, v4Addresses(QStringLiteral("192.0.2.8")), wrong)
                                         << int(S::Invalid) << false << "" << 0;
    QTest::newRow("v2, wrong signature cut short") << wrong.left(12) << int(S::Invalid) << false << "" << 0;

    // Neither.
    QTest::newRow("a phone's message") << QByteArray("PEFkbWlu@") << int(S::Invalid) << false << "" << 0;
    QTest::newRow("an HTTP request") << QByteArray("GET / HTTP/1.1\r\n") << int(S::Invalid) << false << "" << 0;
    // An empty buffer is Incomplete, so a connection that has sent nothing yet is kept waiting.
    QTest::newRow("nothing yet") << QByteArray() << int(S::Incomplete) << false << "" << 0;
}

void TestProxyHeader::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, state);
    QFETCH(bool, local);
    QFETCH(QString, source);
    QFETCH(int, length);
    const proxy::Header header = proxy::parse(bytes);
    QCOMPARE(int(header.state), state);
    // Every refusal must carry the text of its problem.
    if (header.state == proxy::Header::State::Invalid)
        QVERIFY(!header.problem.isEmpty());
    // The other fields mean nothing until the header is Complete.
    if (header.state != proxy::Header::State::Complete)
        return;
    QCOMPARE(header.local, local);
    QCOMPARE(header.source, source);
    // The header's length is where the phone's own bytes start.
    QCOMPARE(int(header.length), length);
}

void TestProxyHeader::looksLikeHeader_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("looks");
    // Four v1 letters are too few to decide, yet four v2 signature bytes already are.
    QTest::newRow("v1") << QByteArray("PROXY TCP4 ") << true;
    QTest::newRow("v1, too short to tell") << QByteArray("PROX") << false;
    QTest::newRow("v2 signature start") << kSignature.left(4) << true;
    QTest::newRow("a phone's message") << QByteArray("PEFkbWlu@") << false;
    QTest::newRow("an HTTP request") << QByteArray("GET / HTTP/1.1\r\n") << false;
}

void TestProxyHeader::looksLikeHeader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, looks);
    QCOMPARE(proxy::looksLikeHeader(bytes), looks);
}

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestProxyHeader)
#include "test_proxyheader.moc"
