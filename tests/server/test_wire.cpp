// The wire encodings and the tag extraction, as pure functions.
#include "server/Codec.h"
#include "server/Tags.h"

#include <QTest>

using namespace pelmora;

class TestWire : public QObject {
    Q_OBJECT

private slots:
    void extractTag_data();
    void extractTag();
    void decodeFrame_data();
    void decodeFrame();
    void encodeReply_data();
    void encodeReply();
};

void TestWire::extractTag_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("close");
    QTest::addColumn<QString>("expected");

    QTest::newRow("enclosed") << "<x>abc</x>" << "<x>" << "</x>" << "abc";
    QTest::newRow("first occurrences count") << "<x>a</x><x>b</x>" << "<x>" << "</x>" << "a";
    QTest::newRow("empty value") << "<x></x>" << "<x>" << "</x>" << "";
    // Without the opening tag the count starts from position 0.
    QTest::newRow("opening tag absent") << "abcd</x>" << "<x>" << "</x>" << "cd";
    QTest::newRow("count of zero") << "ab</x>" << "<x>" << "</x>" << "";
    QTest::newRow("closing tag absent") << "<x>abc" << "<x>" << "</x>" << "";
    QTest::newRow("closing tag first") << "</x>abc<x>" << "<x>" << "</x>" << "";
    QTest::newRow("neither tag") << "abc" << "<x>" << "</x>" << "";
    QTest::newRow("closing tag inside value of other") << "<a>1</a><b>2</b>" << "<b>" << "</b>" << "2";
    QTest::newRow("Cyrillic value") << "<T>Привет</T>" << "<T>" << "</T>" << "Привет";
}

void TestWire::extractTag()
{
    QFETCH(QString, text);
    QFETCH(QString, open);
    QFETCH(QString, close);
    QFETCH(QString, expected);
    QCOMPARE(ExtractTag(text, open, close), expected);
}

void TestWire::decodeFrame_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("plain") << QByteArray("YWJj") << QByteArray("abc");
    QTest::newRow("one pad") << QByteArray("YWI=") << QByteArray("ab");
    QTest::newRow("two pads") << QByteArray("YQ==") << QByteArray("a");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("line breaks and blanks skipped") << QByteArray("YW\r\nJj ZG Vm") << QByteArray("abcdef");
    QTest::newRow("stray bytes skipped") << QByteArray("Y*W#J\x01j\xff") << QByteArray("abc");
    QTest::newRow("final short group dropped") << QByteArray("YWJjZA") << QByteArray("abc");
    QTest::newRow("pad ends the decoding") << QByteArray("YQ==YWJj") << QByteArray("a");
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
    QTest::newRow("Cyrillic goes as UTF-8")
        << "<OpenCLIENT><Msg><Text>Привет</Text></Msg><MyIP>127.0.0.1</MyIP>"
        << QByteArray("PE9wZW5DTElFTlQ+PE1zZz48VGV4dD7Qn9GA0LjQstC10YI8L1RleHQ+PC9Nc2c+PE15SVA+MTI3LjAuMC4xPC9NeUlQPg==");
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
