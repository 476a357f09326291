#pragma once
#include <QString>
#include <QStringView>

namespace pelmora {

// The one reader of tagged text in the system: phone commands, the
// markup of client settings, message texts and example files all read
// their values through it.
//
// The text between the first occurrence of openTag and the first
// occurrence of closeTag. With p the 1-based position of openTag (0 when
// absent), q that of closeTag and L the length of openTag, the result is
// the q - p - L characters starting at position p + L, or empty text when
// that count is 0 or less. So a missing closing tag, or one that comes
// first, gives empty text, and a missing opening tag counts from the start.
QString ExtractTag(QStringView text, QStringView openTag, QStringView closeTag);

}  // namespace pelmora
