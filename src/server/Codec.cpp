/*
 * Turns reply text into wire bytes, and inbound frames back into raw bytes. Replies go through
 * Qt's UTF-8 and Base64 conversions. Frames are decoded by hand through a 256-entry table built at
 * compile time, so stray characters can be skipped instead of failing the frame.
 */
#include "server/Codec.h"

#include <array>

namespace pelmora::codec {

namespace {

constexpr signed char kSkip = -1;
constexpr signed char kPad = -2;

// Every byte maps to kSkip except the 64 Base64 letters, which map to their 6-bit values, and '=',
// which maps to kPad.
constexpr std::array<signed char, 256> makeAlphabet()
{
    std::array<signed char, 256> values{};
    for (auto& v : values)
        v = kSkip;
    for (int i = 0; i < 26; ++i) {
        values['A' + i] = static_cast<signed char>(i);
        values['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        values['0' + i] = static_cast<signed char>(52 + i);
    values['+'] = 62;
    values['/'] = 63;
    values['='] = kPad;
    return values;
}

constexpr std::array<signed char, 256> kAlphabet = makeAlphabet();

}  // namespace

QByteArray encodeReply(const QString& text)
{
    return text.toUtf8().toBase64();
}

QByteArray decodeFrame(QByteArrayView frame)
{
    QByteArray out;
    // Four characters give at most three bytes, so this one reservation covers a frame without
    // skipped characters.
    out.reserve(frame.size() * 3 / 4);
    int group[4];
    int filled = 0;
    for (const char c : frame) {
        // The cast to unsigned char keeps bytes above 127 from indexing with a negative number.
        const signed char v = kAlphabet[static_cast<unsigned char>(c)];
        if (v == kSkip)
            continue;
        group[filled++] = v;
        if (filled < 4)
            continue;
        filled = 0;
        // Example: "TWE=" gives 19, 22, 4 and kPad. The first byte is (19<<2)|(22>>4) = 77, the
        // second is ((22<<4)|(4>>2)) & 0xFF = 97, and then the pad in the fourth place ends the
        // loop.
        const int a = group[0], b = group[1], c3 = group[2], d = group[3];
        // A pad mark in the first two places carries no bits: it counts as 0.
        const int av = a == kPad ? 0 : a;
        const int bv = b == kPad ? 0 : b;
        out.append(static_cast<char>(((av << 2) | (bv >> 4)) & 0xFF));
        if (c3 == kPad)
            break;
        out.append(static_cast<char>(((bv << 4) | (c3 >> 2)) & 0xFF));
        if (d == kPad)
            break;
        out.append(static_cast<char>(((c3 << 6) | d) & 0xFF));
    }
    return out;
}

}  // namespace pelmora::codec
