#pragma once
#include <QByteArray>
#include <QString>

namespace pelmora::cp1251 {

// Windows-1251, exact both ways: every byte decodes to one character and
// that character encodes back to the same byte (the one unassigned byte
// 0x98 maps to U+0098). A character outside the code page becomes '?'.
QByteArray encode(const QString& text);
QString decode(const QByteArray& bytes);

}  // namespace pelmora::cp1251
