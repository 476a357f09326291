// The wire encodings, as pure functions.
#include "server/Codec.h"

#include <QTest>

using namespace pelmora;

class TestWire : public QObject {
    Q_OBJECT

private slots:
    void decodeFrame_data();
    void decodeFrame();
    void encodeReply_data();
    void encodeReply();
};

void TestWire::decodeFrame_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("plain") << QByteArray("YWJj") << QByteArray("abc");
    QTest::newRow("one pad") << QByteArray("YWI=") << QByteArray("ab");
    QTest::newRow("two pads") << QByteArray("YQ==") << QByteArray("a");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // Any byte outside the base64 alphabet is skipped rather than treated as an error, whether it
    // is a line break, a blank or a stray byte.
    QTest::newRow("line breaks and blanks skipped") << QByteArray("YW\r\nJj ZG Vm") << QByteArray("abcdef");
    QTest::newRow("stray bytes skipped") << QByteArray("Y*W#J\x01j\xff") << QByteArray("abc");
    // Six letters make one full group plus a two-letter rest; the rest is dropped without error,
    // leaving abc.
    QTest::newRow("final short group dropped") << QByteArray("YWJjZA") << QByteArray("abc");
    // Decoding stops at the first pad, so a valid group after it is ignored.
    QTest::newRow("pad ends the decoding") << QByteArray("YQ==YWJj") << QByteArray("a");
    // The result is raw bytes, not text: these three non-ASCII bytes come back unchanged.
    QTest::newRow("Windows-1251 bytes") << QByteArray("xvPq") << QByteArray("\xc6\xf3\xea");
    QTest::newRow("the administrator login")
        << QByteArray("PExvZ2luQURNSU4+YWRtaW48L0xvZ2luQURNSU4+PFBhc3NBRE1JTj5mZXJueTwvUGFzc0FETUlOPg==")
        << QByteArray("<LoginADMIN>admin</LoginADMIN><PassADMIN>ferny</PassADMIN>");
}

void TestWire::decodeFrame()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, bytes);
    QCOMPARE(codec::decodeFrame(frame), bytes);
}

void TestWire::encodeReply_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("login request") << "<LoginPass>" << QByteArray("PExvZ2luUGFzcz4=");
    QTest::newRow("three letters") << "abc" << QByteArray("YWJj");
    // The text is encoded as UTF-8 before base64, so each Cyrillic letter becomes two bytes on the
    // wire.
    QTest::newRow("Cyrillic goes as UTF-8")
        << "<OpenCLIENT><Msg><Text>Привет</Text></Msg><MyIP>127.0.0.1</MyIP>"
        << QByteArray("PE9wZW5DTElFTlQ+PE1zZz48VGV4dD7Qn9GA0LjQstC10YI8L1RleHQ+PC9Nc2c+PE15SVA+MTI3LjAuMC4xPC9NeUlQPg==");
    // Empty text gives empty bytes, with no padding.
    QTest::newRow("empty") << "" << QByteArray();
}

void TestWire::encodeReply()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);
    QCOMPARE(codec::encodeReply(text), wire);
}

QTEST_GUILESS_MAIN(TestWire)
#include "test_wire.moc"
