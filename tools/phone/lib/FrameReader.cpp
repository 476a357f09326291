/*
 * Splits the server's byte stream into replies and parses each one. Bytes not starting with '<'
 * form an encoded reply cut at the first '@'. Markup is classified by its first tag, and rawLayout
 * finds where it ends; for the kinds that carry a picture, the picture's length comes from walking
 * the JPEG segments, so '@' bytes inside the image do not end the reply early. A complete reply is
 * broken into elements, and its encoded fields are decoded. Incomplete input leaves the buffer
 * untouched until a later append completes it.
 */
#include "FrameReader.h"

#include "Codec.h"

#include <algorithm>

namespace pelmora::phone {

namespace {

using Kind = Reply::Kind;

constexpr QByteArrayView kPictureOpen = "<IMG>";
constexpr QByteArrayView kPictureClose = "</IMG>";
constexpr QByteArrayView kNullPicture = "null";
// Closing markup after the picture of an item detail and of a picture message; each ends with the
// frame end, so its last byte is the reply's final '@'.
constexpr QByteArrayView kDetailEnd = "</IMG><ReadMenu_Detail_Ok>@";
constexpr QByteArrayView kPictureMessageEnd = "</IMG></MsgIMG>@";

// --- JPEG structure --------------------------------------------------------

constexpr unsigned char kMarkerPrefix = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8;
constexpr unsigned char kEndOfImage = 0xD9;
constexpr unsigned char kStartOfScan = 0xDA;
constexpr unsigned char kStuffedZero = 0x00;
constexpr unsigned char kTem = 0x01;

unsigned char byteAt(QByteArrayView bytes, qsizetype i)
{
    return static_cast<unsigned char>(bytes[i]);
}

bool isRestartMarker(unsigned char code)
{
    return code >= 0xD0 && code <= 0xD7;
}

// Position of the marker that ends the entropy-coded data starting at pos:
// inside a scan 0xFF is followed only by a stuffed zero, a restart marker
// or fill bytes.
qsizetype endOfScan(QByteArrayView bytes, qsizetype pos)
{
    for (;;) {
        // A stuffed zero or a restart marker belongs to the scan data, so the search resumes after
        // both bytes. A second 0xFF is a fill byte, so the search resumes at it and it is examined
        // again as the prefix. Any other code is a real marker, and its 0xFF position is returned
        // for jpegLength to read.
        const qsizetype ff = bytes.indexOf(char(kMarkerPrefix), pos);
        // An 0xFF as the last buffered byte cannot be judged until the next byte arrives.
        if (ff < 0 || ff + 1 >= bytes.size())
            return kJpegIncomplete;
        const unsigned char code = byteAt(bytes, ff + 1);
        if (code == kStuffedZero || isRestartMarker(code))
            pos = ff + 2;
        else if (code == kMarkerPrefix)
            pos = ff + 1;
        else
            return ff;
    }
}

}  // namespace

// Walks the image marker by marker from the start-of-image marker, skipping each segment with a
// length field whole and following a start-of-scan segment through its entropy-coded data to the
// next real marker. The count runs through the end-of-image marker, so FF D8 FF D9 gives 4.
qsizetype jpegLength(QByteArrayView bytes)
{
    if (bytes.size() < 2)
        return kJpegIncomplete;
    if (byteAt(bytes, 0) != kMarkerPrefix || byteAt(bytes, 1) != kStartOfImage)
        return kJpegInvalid;
    qsizetype pos = 2;
    for (;;) {
        if (pos >= bytes.size())
            return kJpegIncomplete;
        if (byteAt(bytes, pos) != kMarkerPrefix)
            return kJpegInvalid;
        while (pos < bytes.size() && byteAt(bytes, pos) == kMarkerPrefix)
            ++pos;
        if (pos >= bytes.size())
            return kJpegIncomplete;
        const unsigned char code = byteAt(bytes, pos++);
        if (code == kEndOfImage)
            return pos;
        if (code == kStuffedZero)
            return kJpegInvalid;
        // TEM and the restart markers stand alone with no length field, so no segment size is read
        // after them.
        if (code == kTem || isRestartMarker(code))
            continue;
        if (pos + 2 > bytes.size())
            return kJpegIncomplete;
        // The big-endian length counts its own two bytes but not the marker, so FF E0 00 10 moves
        // pos from 4 to 20. A length that runs past the buffer ends as kJpegIncomplete on the next
        // turn.
        const qsizetype segment = (byteAt(bytes, pos) << 8) | byteAt(bytes, pos + 1);
        if (segment < 2)
            return kJpegInvalid;
        pos += segment;
        if (code == kStartOfScan) {
            pos = endOfScan(bytes, pos);
            if (pos < 0)
                return pos;
        }
    }
}

namespace {

// --- Where a reply ends ----------------------------------------------------

enum class Match { Yes, No, NotYet };

// Whether expected starts at pos, as far as the bytes have come.
Match matchAt(QByteArrayView bytes, qsizetype pos, QByteArrayView expected)
{
    // Compares only the bytes that have arrived: if the buffer ends two bytes after pos, only two
    // bytes of expected are checked, and a match there means NotYet.
    const qsizetype n = std::min(bytes.size() - pos, expected.size());
    if (bytes.sliced(pos, n) != expected.first(n))
        return Match::No;
    return n == expected.size() ? Match::Yes : Match::NotYet;
}

// Length of the picture field at the start of bytes, which the closing
// markup follows; nothing while more bytes are needed. A field that is
// neither "null" nor a well-formed JPEG ends where the closing markup is
// first found.
std::optional<qsizetype> pictureFieldLength(QByteArrayView bytes, QByteArrayView closing)
{
    if (bytes.size() < kNullPicture.size())
        return std::nullopt;
    qsizetype candidate = kJpegInvalid;
    if (bytes.startsWith(kNullPicture)) {
        candidate = kNullPicture.size();
    } else {
        candidate = jpegLength(bytes);
        if (candidate == kJpegIncomplete)
            return std::nullopt;
    }
    // A measured field is accepted only when the closing markup follows it directly; otherwise, as
    // with an invalid JPEG, the field ends at the first closing markup found.
    if (candidate >= 0) {
        switch (matchAt(bytes, candidate, closing)) {
        case Match::Yes:
            return candidate;
        case Match::NotYet:
            return std::nullopt;
        case Match::No:
            break;
        }
    }
    const qsizetype found = bytes.indexOf(closing);
    if (found < 0)
        return std::nullopt;
    return found;
}

std::optional<Kind> rawKind(QByteArrayView bytes)
{
    // Relies on next having checked that bytes[0] is '<', so the tag is the text between it and
    // the first '>'. Without a '>', the reply counts as OtherRaw once a '@' has arrived and waits
    // otherwise.
    const qsizetype gt = bytes.indexOf('>');
    if (gt < 0)
        return bytes.contains(codec::kFrameEnd) ? std::optional(Kind::OtherRaw) : std::nullopt;
    const QByteArrayView tag = bytes.sliced(1, gt - 1);
    if (tag == "ReadMenu_Ok")
        return Kind::MenuList;
    if (tag == "#")
        return Kind::ItemDetail;
    if (tag == "MsgIMG")
        return Kind::PictureMessage;
    return Kind::OtherRaw;
}

// Layout of one complete raw reply in the buffer.
struct RawLayout {
    qsizetype end = -1;            // position of the final "@"
    qsizetype pictureStart = -1;   // first byte of the picture field; -1 = none
    qsizetype pictureLength = 0;
};

std::optional<RawLayout> rawLayout(QByteArrayView bytes, Kind kind)
{
    const qsizetype at = bytes.indexOf(codec::kFrameEnd);
    const qsizetype img = bytes.indexOf(kPictureOpen);
    const bool carriesPicture = kind == Kind::ItemDetail || kind == Kind::PictureMessage;
    // With no picture field, or with '@' before "<IMG>", the reply ends at the first '@'.
    // Otherwise that '@' may lie inside the JPEG, so the end comes from the measured field.
    if (!carriesPicture || img < 0 || (at >= 0 && at < img)) {
        if (at < 0)
            return std::nullopt;
        return RawLayout{at, -1, 0};
    }
    const qsizetype start = img + kPictureOpen.size();
    const QByteArrayView closing = kind == Kind::PictureMessage ? kPictureMessageEnd : kDetailEnd;
    const auto length = pictureFieldLength(bytes.sliced(start), closing);
    if (!length)
        return std::nullopt;
    // Position of the '@' that ends the closing markup: a start of 10, a length of 4 for "null"
    // and the 16-byte picture-message closing give 10 + 4 + 15 = 29.
    return RawLayout{start + *length + closing.size() - 1, start, *length};
}

// --- Reading raw markup ----------------------------------------------------

bool isNumbered(QByteArrayView tag, char letter)
{
    // True for the letter followed by at least one digit, e.g. "N12", but not for "N" or "N1a".
    return tag.size() > 1 && tag[0] == letter &&
           std::all_of(tag.begin() + 1, tag.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The fields that the server encodes one by one inside a raw reply.
bool isEncodedField(Kind kind, QByteArrayView tag)
{
    switch (kind) {
    case Kind::MenuList:
        return tag == "NameMainGrupa" || isNumbered(tag, 'N');
    case Kind::ItemDetail:
        return tag == "N" || tag == "V" || isNumbered(tag, 'P');
    case Kind::PictureMessage:
        return tag == "Text";
    case Kind::Encoded:
    case Kind::OtherRaw:
        break;
    }
    return false;
}

// When decoding fails, the value stays as received, read as Latin-1, and valid is cleared for the
// whole reply.
Element fieldElement(Kind kind, QByteArrayView tag, QByteArrayView value, bool& valid)
{
    Element element{QString::fromLatin1(tag), QString::fromLatin1(value), true};
    if (isEncodedField(kind, tag)) {
        if (auto decoded = codec::decodeText(value))
            element.value = *decoded;
        else
            valid = false;
    }
    return element;
}

// Builds a flat list of elements. Text outside tags becomes an untagged element, and
// "<T>value</T>" with the matching close right after the value becomes one field. Any other tag,
// close tags included, becomes a bare tag element, and an unterminated '<' ends the walk as text.
void readMarkup(QByteArrayView markup, Kind kind, Reply& reply)
{
    qsizetype pos = 0;
    while (pos < markup.size()) {
        if (markup[pos] != '<') {
            qsizetype next = markup.indexOf('<', pos);
            if (next < 0)
                next = markup.size();
            reply.elements.append({QString(), QString::fromLatin1(markup.sliced(pos, next - pos)), false});
            pos = next;
            continue;
        }
        const qsizetype gt = markup.indexOf('>', pos);
        if (gt < 0) {
            reply.elements.append({QString(), QString::fromLatin1(markup.sliced(pos)), false});
            return;
        }
        const QByteArrayView tag = markup.sliced(pos + 1, gt - pos - 1);
        const QByteArray close = "</" + tag.toByteArray() + '>';
        const qsizetype valueEnd = markup.indexOf('<', gt + 1);
        // A value cannot contain '<', so "<A><B>x</B></A>" gives a bare A, a field B and a bare
        // /A.
        if (!tag.startsWith('/') && valueEnd >= 0 && markup.sliced(valueEnd).startsWith(close)) {
            reply.elements.append(fieldElement(kind, tag, markup.sliced(gt + 1, valueEnd - gt - 1), reply.valid));
            pos = valueEnd + close.size();
        } else {
            reply.elements.append({QString::fromLatin1(tag), QString(), false});
            pos = gt + 1;
        }
    }
}

// Rebuilds markup from the elements, with decoded field values in place of their Base64, so a
// reply's text is readable.
QString render(const QList<Element>& elements)
{
    QString text;
    for (const Element& e : elements) {
        if (e.tag.isEmpty())
            text += e.value;
        else if (e.hasValue)
            text += QLatin1Char('<') + e.tag + QLatin1Char('>') + e.value + QStringLiteral("</") + e.tag +
                    QLatin1Char('>');
        else
            text += QLatin1Char('<') + e.tag + QLatin1Char('>');
    }
    return text;
}

Reply encodedReply(QByteArrayView wire)
{
    Reply reply;
    reply.wire = wire.toByteArray();
    if (auto text = codec::decodeText(wire)) {
        reply.text = *text;
    } else {
        reply.text = QString::fromLatin1(wire);
        reply.valid = false;
    }
    return reply;
}

Reply rawReply(QByteArrayView wire, Kind kind, const RawLayout& layout)
{
    Reply reply;
    reply.kind = kind;
    reply.wire = wire.toByteArray();
    if (layout.pictureStart < 0) {
        readMarkup(wire, kind, reply);
    } else {
        // The markup before "<IMG>" and after "</IMG>" is read separately. The picture bytes are
        // never scanned for tags and appear among the elements only as "null" or a byte count.
        readMarkup(wire.first(layout.pictureStart - kPictureOpen.size()), kind, reply);
        const QByteArrayView field = wire.sliced(layout.pictureStart, layout.pictureLength);
        const bool isNull = field == kNullPicture;
        if (!isNull)
            reply.picture = field.toByteArray();
        const QString shown = isNull ? QStringLiteral("null") : QStringLiteral("[%1 bytes]").arg(field.size());
        reply.elements.append({QStringLiteral("IMG"), shown, true});
        readMarkup(wire.sliced(layout.pictureStart + layout.pictureLength + kPictureClose.size()), kind, reply);
    }
    reply.text = render(reply.elements);
    return reply;
}

}  // namespace

std::optional<Reply> FrameReader::next()
{
    if (buffer_.isEmpty())
        return std::nullopt;
    std::optional<Reply> reply;
    qsizetype end = -1;
    if (buffer_.front() != '<') {
        end = buffer_.indexOf(codec::kFrameEnd);
        if (end >= 0)
            reply = encodedReply(QByteArrayView(buffer_).first(end));
    } else if (const auto kind = rawKind(buffer_)) {
        if (const auto layout = rawLayout(buffer_, *kind)) {
            end = layout->end;
            reply = rawReply(QByteArrayView(buffer_).first(end), *kind, *layout);
        }
    }
    // The removal takes the final '@' as well, which neither parse keeps in wire.
    if (reply)
        buffer_.remove(0, end + 1);
    return reply;
}

}  // namespace pelmora::phone
