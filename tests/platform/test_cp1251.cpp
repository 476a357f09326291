// Windows-1251: every byte both ways, checked against the system's
// converter, and what happens to characters outside the code page.
#include "platform/Cp1251.h"

#include <QHash>
#include <QStringDecoder>
#include <QTest>

using namespace pelmora;

namespace {

// Byte i sits at index i, so an index into the decoded text is also the byte value.
QByteArray allBytes()
{
    QByteArray bytes(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    return bytes;
}

}  // namespace

class TestCp1251 : public QObject {
    Q_OBJECT

private slots:
    void everyByteRoundTrips();
    void agreesWithSystemConverter();
    void knownCharacters_data();
    void knownCharacters();
    void everyOtherCharacterIsUnmappable();
    void unmappable_data();
    void unmappable();
};

void TestCp1251::everyByteRoundTrips()
{
    const QByteArray bytes = allBytes();
    // Decoding gives one character per byte, and encoding gives the same 256 bytes back, so no two
    // bytes decode to the same character, the unassigned ones included.
    const QString text = cp1251::decode(bytes);
    QCOMPARE(text.size(), 256);
    QCOMPARE(cp1251::encode(text), bytes);
}

void TestCp1251::agreesWithSystemConverter()
{
    QStringDecoder system("windows-1251");
    // QStringDecoder is invalid when this Qt build has no converter for that name, and the test is
    // then skipped rather than failed.
    if (!system.isValid())
        QSKIP("the system's converter has no windows-1251");
    QCOMPARE(cp1251::decode(allBytes()), QString(system.decode(allBytes())));
}

void TestCp1251::knownCharacters_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("code");

    QTest::newRow("NUL") << 0x00 << 0x0000;
    QTest::newRow("A") << 0x41 << 0x0041;
    QTest::newRow("DEL") << 0x7F << 0x007F;
    QTest::newRow("DJE") << 0x80 << 0x0402;
    QTest::newRow("euro") << 0x88 << 0x20AC;
    // An unassigned byte decodes to the C1 control of the same number, which keeps the round trip
    // whole.
    QTest::newRow("unassigned 0x98") << 0x98 << 0x0098;
    QTest::newRow("no-break space") << 0xA0 << 0x00A0;
    QTest::newRow("capital IO") << 0xA8 << 0x0401;
    QTest::newRow("small io") << 0xB8 << 0x0451;
    QTest::newRow("numero") << 0xB9 << 0x2116;
    QTest::newRow("capital A") << 0xC0 << 0x0410;
    QTest::newRow("small ya") << 0xFF << 0x044F;
}

void TestCp1251::knownCharacters()
{
    QFETCH(int, byte);
    QFETCH(int, code);
    const QByteArray bytes(1, char(byte));
    QCOMPARE(cp1251::decode(bytes), QString(QChar(code)));
    QCOMPARE(cp1251::encode(QString(QChar(code))), bytes);
}

void TestCp1251::everyOtherCharacterIsUnmappable()
{
    // This is the inverse of the decoded table, mapping each character to its byte.
    QHash<char16_t, char> mapped;
    const QString decoded = cp1251::decode(allBytes());
    for (int i = 0; i < 256; ++i)
        mapped.insert(decoded[i].unicode(), char(i));

    // Every code point up to U+FFFF except surrogates must encode to its byte if the table has it,
    // and to '?' otherwise; for example, U+0410 gives 0xC0 and U+00E9 gives '?'. The first
    // mismatch fails with its U+ number.
    for (int code = 0; code <= 0xFFFF; ++code) {
        const QChar c(code);
        if (c.isSurrogate())
            continue;
        const QByteArray expected(1, mapped.value(char16_t(code), '?'));
        if (cp1251::encode(QString(c)) != expected)
            QFAIL(qPrintable(QStringLiteral("U+%1").arg(code, 4, 16, QLatin1Char('0'))));
    }
}

void TestCp1251::unmappable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    // Byte 0x80 decodes to U+0402, so U+0080 has no byte. U+0098 is the only C1 control that maps.
    QTest::newRow("C1 control other than U+0098") << QString(QChar(0x0080)) << QByteArray("?");
    QTest::newRow("Latin with accent") << QStringLiteral("café") << QByteArray("caf?");
    QTest::newRow("CJK") << QStringLiteral("a中b") << QByteArray("a?b");
    // The two UTF-16 units of the pair yield one '?', not two.
    QTest::newRow("surrogate pair is one character") << QStringLiteral("x😀y")
                                                     << QByteArray("x?y");
    // A lone surrogate of either kind becomes one '?', and the character after it still encodes.
    QTest::newRow("lone high surrogate") << (QStringLiteral("x") + QChar(0xD800) + u'y')
                                         << QByteArray("x?y");
    QTest::newRow("lone low surrogate") << (QStringLiteral("x") + QChar(0xDC00))
                                        << QByteArray("x?");
    // The space and the literal '?' pass through unchanged, so a '?' in encoded output may be a
    // real question mark or a character that had no byte.
    QTest::newRow("Cyrillic kept") << QStringLiteral("Сохранить настройки ?")
                                   << QByteArray("\xD1\xEE\xF5\xF0\xE0\xED\xE8\xF2\xFC "
                                                 "\xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8 ?");
}

void TestCp1251::unmappable()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(cp1251::encode(text), bytes);
}

QTEST_GUILESS_MAIN(TestCp1251)
#include "test_cp1251.moc"
