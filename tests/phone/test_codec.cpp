// The phone's wire encodings: Windows-1251 and Base64 outbound, Base64 of
// UTF-8 inbound.
#include "Codec.h"

#include <QTest>

using namespace pelmora::phone;

class TestCodec : public QObject {
    Q_OBJECT

private slots:
    void windows1251UpperHalfIsExact();
    void windows1251RoundTripsEveryByte();
    void windows1251ReplacesForeignCharacters();
    void requestFrame_data();
    void requestFrame();
    void decodeText_data();
    void decodeText();
};

// The characters of bytes 0x80 to 0xFF in order (0x98 is unassigned and
// stands for U+0098).
static const QString kUpperHalf = QStringLiteral(
    "ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏђ‘’“”•–—\u0098™љ›њќћџ\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї°±Ііґµ¶·ё№є»јЅѕї"
    "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмнопрстуфхцчшщъыьэюя");

// Builds the 128 bytes 0x80 to 0xFF in order and checks both directions against the table above,
// so each byte must land on the character at the same position and back.
void TestCodec::windows1251UpperHalfIsExact()
{
    QByteArray bytes;
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes.append(char(b));
    // Guards the literal itself: one character too many or too few would shift every later
    // position and make the two comparisons below meaningless.
    QCOMPARE(kUpperHalf.size(), 128);
    QCOMPARE(codec::fromWindows1251(bytes), kUpperHalf);
    QCOMPARE(codec::toWindows1251(kUpperHalf), bytes);
}

// Covers the whole byte range, the ASCII half and the unassigned 0x98 included. Each byte must
// become exactly one character (size 256) and encode back to the same byte.
void TestCodec::windows1251RoundTripsEveryByte()
{
    QByteArray bytes;
    for (int b = 0; b <= 0xFF; ++b)
        bytes.append(char(b));
    const QString text = codec::fromWindows1251(bytes);
    QCOMPARE(text.size(), 256);
    QCOMPARE(codec::toWindows1251(text), bytes);
}

void TestCodec::windows1251ReplacesForeignCharacters()
{
    // Characters with no Windows-1251 byte become '?' one for one, while ё and € keep their own
    // bytes (0xB8 and 0x88, the positions they hold in the upper-half table).
    QCOMPARE(codec::toWindows1251(QStringLiteral("a中ё€ß")), QByteArray("a?\xB8\x88?"));
}

// Each row pairs a markup string with the whole frame the phone must send for it: the Base64 of
// its Windows-1251 bytes followed by the '@' terminator.
void TestCodec::requestFrame_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QByteArray>("frame");
    QTest::newRow("command") << QStringLiteral("<ReadListDostupTable>")
                             << QByteArray("PFJlYWRMaXN0RG9zdHVwVGFibGU+@");
    QTest::newRow("cyrillic text") << QStringLiteral("<CreateMsgForADMIN>Привет, Ёжик №5</CreateMsgForADMIN>")
                                   << QByteArray("PENyZWF0ZU1zZ0ZvckFETUlOPs/w6OLl8iwgqObo6iC5NTwvQ3JlYXRlTXNnRm9yQURNSU4+@");
    // Empty markup has empty Base64, so the frame is the terminator alone.
    QTest::newRow("empty") << QString() << QByteArray("@");
}

void TestCodec::requestFrame()
{
    QFETCH(QString, markup);
    QFETCH(QByteArray, frame);
    QCOMPARE(codec::requestFrame(markup), frame);
}

// Rows with valid false must be rejected as a whole: missing padding, an embedded line break, a
// character outside the Base64 alphabet, and bytes that decode but are not UTF-8.
void TestCodec::decodeText_data()
{
    QTest::addColumn<QByteArray>("base64");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");
    QTest::newRow("login request") << QByteArray("PExvZ2luUGFzcz4=") << true << QStringLiteral("<LoginPass>");
    QTest::newRow("greeting") << QByteArray("PE9wZW5DTElFTlQ+PE1zZz48VGV4dD7QlNC+0LHRgNC+INC/0L7QttCw0LvQvtCy0LDRgtGM"
                                            "PC9UZXh0PjwvTXNnPjxNeUlQPjEyNy4wLjAuMjwvTXlJUD4=")
                              << true
                              << QStringLiteral("<OpenCLIENT><Msg><Text>Добро пожаловать</Text></Msg>"
                                                "<MyIP>127.0.0.2</MyIP>");
    // Empty input counts as valid and gives an empty string, not a failure.
    QTest::newRow("empty") << QByteArray() << true << QString();
    QTest::newRow("padding missing") << QByteArray("PExvZ2luUGFzcz4") << false << QString();
    QTest::newRow("line break") << QByteArray("PExvZ2lu\nUGFzcz4") << false << QString();
    QTest::newRow("not base64") << QByteArray("PEx*Z2lu") << false << QString();
    QTest::newRow("windows-1251 instead of utf-8") << QByteArray("yOLg7Q==") << false << QString();
}

void TestCodec::decodeText()
{
    QFETCH(QByteArray, base64);
    QFETCH(bool, valid);
    QFETCH(QString, text);
    const auto decoded = codec::decodeText(base64);
    QCOMPARE(decoded.has_value(), valid);
    if (valid) {
        QCOMPARE(*decoded, text);
        // Valid rows must also round-trip, so encodeText has to produce padded Base64 with no line
        // breaks, byte for byte as the server sends it.
        QCOMPARE(codec::encodeText(text), base64);
    }
}

QTEST_GUILESS_MAIN(TestCodec)
#include "test_codec.moc"
