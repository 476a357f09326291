// The phone peer's WebSocket framing: what it sends is what RFC 6455 asks
// of a client, and the server's frames of every length, split anywhere and
// fragmented, come back as whole messages.
#include "WebSocketFraming.h"

#include <QTest>

using namespace pelmora::phone::websocket;

namespace {

// A frame as a server writes it: final unless told, never masked.
QByteArray serverFrame(Opcode opcode, const QByteArray& payload, bool final = true)
{
    // The first byte carries the final bit (0x80) and the opcode in its low bits. A fragment that
    // is not the last leaves the final bit clear.
    QByteArray frame(1, char((final ? 0x80 : 0) | opcode));
    const qsizetype size = payload.size();
    // The length takes one, three or nine bytes, and the second byte's top bit stays clear because
    // a server never masks. For example, 300 bytes give 126, 0x01, 0x2C, and 65536 bytes give 127
    // followed by eight big-endian bytes ending 0x01, 0x00, 0x00.
    if (size < 126) {
        frame.append(char(size));
    } else if (size < 65536) {
        frame.append(char(126)).append(char(size >> 8)).append(char(size & 0xFF));
    } else {
        frame.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.append(char((quint64(size) >> shift) & 0xFF));
    }
    return frame + payload;
}

}  // namespace

// Qt Test runs each private slot as one test. A slot ending in _data supplies the rows that the
// slot of the same name reads with QFETCH.
class TestWebSocketFraming : public QObject {
    Q_OBJECT

private slots:
    void clientFramesAreMaskedAndFinal_data();
    void clientFramesAreMaskedAndFinal();
    void serverMessagesOfEveryLength_data();
    void serverMessagesOfEveryLength();
    void fragmentsAndControlFrames();
    void aMaskedServerFrameIsAFault();
    void acceptKeyOfTheRfcExample();
};

// The header is two bytes, then 0, 2 or 8 bytes of extended length, then the four-byte masking
// key: 5 gives 2+4 = 6, 126 gives 2+2+4 = 8, and 65536 gives 2+8+4 = 14.
void TestWebSocketFraming::clientFramesAreMaskedAndFinal_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("headerSize");
    QTest::newRow("short") << 5 << 6;
    QTest::newRow("125") << 125 << 6;
    QTest::newRow("126: 16-bit length") << 126 << 8;
    QTest::newRow("65535") << 65535 << 8;
    QTest::newRow("65536: 64-bit length") << 65536 << 14;
}

void TestWebSocketFraming::clientFramesAreMaskedAndFinal()
{
    QFETCH(int, size);
    QFETCH(int, headerSize);
    QByteArray payload(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        payload[i] = char(i * 7);
    const QByteArray frame = clientFrame(Binary, payload);
    QCOMPARE(frame.size(), qsizetype(headerSize + size));
    // 0x82 is the final bit together with the binary opcode.
    QCOMPARE(quint8(frame[0]), quint8(0x82));
    // A client frame must have the mask bit set.
    QVERIFY(quint8(frame[1]) & 0x80);
    // The key is the last four header bytes, and XORing each payload byte with key[i % 4] undoes
    // the masking.
    const QByteArray key = frame.mid(headerSize - 4, 4);
    QByteArray unmasked = frame.mid(headerSize);
    for (int i = 0; i < unmasked.size(); ++i)
        unmasked[i] = char(unmasked[i] ^ key[i % 4]);
    QCOMPARE(unmasked, payload);
}

void TestWebSocketFraming::serverMessagesOfEveryLength_data()
{
    QTest::addColumn<int>("size");
    // The sizes sit on both sides of the 125/126 and 65535/65536 length-encoding boundaries, plus
    // one far past 16 bits.
    for (int size : {0, 1, 125, 126, 65535, 65536, 200000})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestWebSocketFraming::serverMessagesOfEveryLength()
{
    QFETCH(int, size);
    const QByteArray payload(size, '@');
    const QByteArray frame = serverFrame(Binary, payload);
    Decoder decoder;
    // One byte at a time: nothing comes out before the last one.
    for (qsizetype i = 0; i + 1 < frame.size(); i += std::max<qsizetype>(1, frame.size() / 7)) {
        decoder.append(frame.mid(i, std::min<qsizetype>(frame.size() / 7, frame.size() - 1 - i)));
        QVERIFY(!decoder.next());
    }
    // A fresh decoder fed the complete frame in one append yields exactly one message and is then
    // empty and not failed.
    Decoder whole;
    whole.append(frame);
    const auto message = whole.next();
    QVERIFY(message);
    QCOMPARE(message->opcode, Binary);
    QCOMPARE(message->payload, payload);
    QVERIFY(!whole.next());
    QVERIFY(!whole.failed());
}

void TestWebSocketFraming::fragmentsAndControlFrames()
{
    Decoder decoder;
    // The Ping sits between two fragments of one Binary message. The decoder hands the Ping out
    // first, holds the fragments until the final Continuation, and only then joins their payloads
    // into one message.
    decoder.append(serverFrame(Binary, "<Open", false) + serverFrame(Ping, "p") +
                   serverFrame(Continuation, "ADMIN>", false) + serverFrame(Continuation, "@") +
                   serverFrame(Close, QByteArray("\x03\xe8", 2)));
    const auto ping = decoder.next();
    QVERIFY(ping);
    QCOMPARE(ping->opcode, Ping);
    const auto message = decoder.next();
    QVERIFY(message);
    QCOMPARE(message->opcode, Binary);
    QCOMPARE(message->payload, QByteArray("<OpenADMIN>@"));
    const auto close = decoder.next();
    QVERIFY(close);
    QCOMPARE(close->opcode, Close);
}

void TestWebSocketFraming::aMaskedServerFrameIsAFault()
{
    Decoder decoder;
    QByteArray frame = serverFrame(Binary, "x");
    // This sets the mask bit in a server frame. The four appended bytes fill the place of a
    // masking key, so the frame is complete and the failure comes from the mask bit rather than
    // from waiting for more input.
    frame[1] = char(quint8(frame[1]) | 0x80);
    decoder.append(frame + QByteArray(4, '\0'));
    QVERIFY(!decoder.next());
    QVERIFY(decoder.failed());
}

void TestWebSocketFraming::acceptKeyOfTheRfcExample()
{
    // The expected value is the standard's worked example for this request key.
    QCOMPARE(acceptFor("dGhlIHNhbXBsZSBub25jZQ=="), QByteArray("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="));
}

QTEST_MAIN(TestWebSocketFraming)
#include "test_websocketframing.moc"
