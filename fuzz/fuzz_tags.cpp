// The tag reader every command and the client settings go through: the
// input is split into a text and two tags at the first two NUL bytes.
// Checks the reader's rule on every input.
#include "platform/Tags.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString all = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList parts = all.split(QChar(0));
    const QString text = parts.value(0);
    const QString open = parts.value(1, QStringLiteral("<Text>"));
    const QString close = parts.value(2, QStringLiteral("</Text>"));

    const QString value = pelmora::ExtractTag(text, open, close);

    // With p and q the 1-based positions (0 when absent) and L the length
    // of the opening tag: q - p - L characters from position p + L.
    const qsizetype p = text.indexOf(open) + 1;
    const qsizetype q = text.indexOf(close) + 1;
    const qsizetype count = q - p - open.size();
    const QString expected = count <= 0 ? QString() : text.mid(p + open.size() - 1, count);
    if (value != expected)
        std::abort();
    return 0;
}
