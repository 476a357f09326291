/*
 * Converts between Unicode text and the Windows-1251 code page by hand, and wraps those
 * conversions in the Base64 framing of the wire. Bytes 0x80 to 0xBF come from a fixed table and
 * every other byte is computed. Requests go out as Base64 of Windows-1251 followed by the frame
 * end. Replies come in as Base64 of UTF-8 and are checked strictly, so a bad field yields nothing
 * rather than garbled text.
 */
#include "Codec.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace pelmora::phone::codec {

namespace {

// Characters of the bytes 0x80 to 0xBF, eight to a row. The bytes below
// 0x80 are ASCII; 0xC0 to 0xFF are the letters А to я in order.
constexpr std::array<char16_t, 64> kSymbols = {
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021',  // 0x80
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F',  // 0x88
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',  // 0x90
    u'\u0098', u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F',  // 0x98
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7',  // 0xA0
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407',  // 0xA8
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7',  // 0xB0
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457',  // 0xB8
};

constexpr unsigned kFirstSymbolByte = 0x80;
constexpr unsigned kFirstLetterByte = 0xC0;
constexpr char16_t kFirstLetter = u'\u0410';  // А
constexpr char16_t kLastLetter = u'\u044F';   // я

// Maps one byte to its character in three ranges: ASCII passes through, the table covers the
// middle block, and the top block is counted from А, so 0xC1 gives U+0411.
char16_t charOf(unsigned char byte)
{
    if (byte < kFirstSymbolByte)
        return byte;
    if (byte < kFirstLetterByte)
        return kSymbols[byte - kFirstSymbolByte];
    return static_cast<char16_t>(kFirstLetter + (byte - kFirstLetterByte));
}

// Inverse of charOf. ASCII and the letter run are computed, e.g. U+0411 gives 0xC0 + 1 = 0xC1;
// anything else is looked up in the table by position, and a character found nowhere becomes '?'.
char byteOf(char16_t c)
{
    if (c < kFirstSymbolByte)
        return static_cast<char>(c);
    if (c >= kFirstLetter && c <= kLastLetter)
        return static_cast<char>(kFirstLetterByte + (c - kFirstLetter));
    const auto it = std::find(kSymbols.begin(), kSymbols.end(), c);
    if (it == kSymbols.end())
        return '?';
    return static_cast<char>(kFirstSymbolByte + (it - kSymbols.begin()));
}

}  // namespace

QByteArray toWindows1251(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text)
        bytes.append(byteOf(c.unicode()));
    return bytes;
}

QString fromWindows1251(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char b : bytes)
        text.append(QChar(charOf(static_cast<unsigned char>(b))));
    return text;
}

QByteArray requestFrame(const QString& markup)
{
    return toWindows1251(markup).toBase64() + kFrameEnd;
}

std::optional<QString> decodeText(QByteArrayView base64)
{
    // The length check enforces the padding rule that decodeText promises, so a five-byte field is
    // refused before any decoding.
    if (base64.size() % 4 != 0)
        return std::nullopt;  // padding missing
    const auto decoded = QByteArray::fromBase64Encoding(base64.toByteArray(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Stateless, so each call judges only its own bytes; any invalid UTF-8 sequence sets hasError
    // and the whole text is rejected.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8.decode(*decoded);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

QByteArray encodeText(const QString& text)
{
    return text.toUtf8().toBase64();
}

}  // namespace pelmora::phone::codec
