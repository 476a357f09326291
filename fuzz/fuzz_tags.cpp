// The tag reader every command and the client settings go through: the
// input is split into a text and two tags at the first two NUL bytes.
// Checks what the reader's rule promises on every input, without computing
// the result the way the reader does:
//  - with no closing tag the result is empty;
//  - a result always ends where the first closing tag begins;
//  - with the opening tag first, a result begins right after its first
//    occurrence, and is empty when the closing tag starts before the
//    opening tag ends;
//  - without the opening tag, a result begins at the length of the opening
//    tag (as if the tag stood before the text);
//  - a text put between the two tags comes back whole, whatever precedes
//    the tags and follows them, as long as nothing before it holds either.
#include "platform/Tags.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

void checkRule(const QString& text, const QString& open, const QString& close)
{
    const QString value = pelmora::ExtractTag(text, open, close);
    const qsizetype closeAt = text.indexOf(close);
    if (closeAt < 0) {
        require(value.isEmpty());
        return;
    }
    const QString beforeClose = text.left(closeAt);
    require(beforeClose.endsWith(value));
    const qsizetype start = closeAt - value.size();  // where the value begins
    const qsizetype openAt = text.indexOf(open);
    if (openAt >= 0) {
        if (closeAt < openAt + open.size())
            require(value.isEmpty());
        else
            require(start == openAt + open.size());
    } else if (!value.isEmpty()) {
        require(start == open.size() - 1);
    } else {
        // An empty value without the opening tag: the closing tag starts
        // before position L.
        require(closeAt < open.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString all = QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList parts = all.split(QChar(0));
    const QString text = parts.value(0);
    const QString open = parts.value(1, QStringLiteral("<Text>"));
    const QString close = parts.value(2, QStringLiteral("</Text>"));
    checkRule(text, open, close);

    // The same pieces as prefix, value and suffix around the two tags.
    const QString prefix = parts.value(3);
    const QString enclosed = text;
    const QString suffix = parts.value(4);
    if (open.isEmpty() || close.isEmpty())
        return 0;
    const QString built = prefix + open + enclosed + close + suffix;
    checkRule(built, open, close);
    const bool openFirstAfterPrefix = !(prefix + open).left(prefix.size() + open.size() - 1).contains(open);
    const bool noCloseBefore = !(prefix + open + enclosed + close).left(prefix.size() + open.size() + enclosed.size()
                                                                       + close.size() - 1).contains(close);
    if (openFirstAfterPrefix && noCloseBefore)
        require(pelmora::ExtractTag(built, open, close) == enclosed);
    return 0;
}
