#pragma once
// The phone's side of the wire encodings: what a phone sends is Base64 of
// Windows-1251 bytes, what it reads back is Base64 of UTF-8 text. Every
// message in both directions ends with "@".
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace pelmora::phone::codec {

constexpr char kFrameEnd = '@';

// Windows-1251 bytes of a text. A character the code page lacks becomes
// '?'; byte 0x98, which the code page leaves unassigned, stands for U+0098.
QByteArray toWindows1251(const QString& text);
QString fromWindows1251(QByteArrayView bytes);

// One message from the phone, ready to send: Base64 of the Windows-1251
// bytes of the markup, then "@".
QByteArray requestFrame(const QString& markup);

// A text field or a whole encoded reply as the server sends it: strict
// Base64 (standard alphabet, padded to a multiple of four, no line breaks)
// of UTF-8 text. Nothing when the
// bytes are not valid Base64 or do not decode to valid UTF-8.
std::optional<QString> decodeText(QByteArrayView base64);

// The server's encoding of a text, for fixtures that play the server:
// Base64 of its UTF-8 bytes, without the final "@".
QByteArray encodeText(const QString& text);

}  // namespace pelmora::phone::codec
