/*
 * Answers whether the server sent a reply unasked, and what one tagged field holds: from the
 * decoded elements for a raw reply, from the decoded text for an encoded one.
 */
#include "Reply.h"

namespace pelmora::phone {

bool Reply::isPushed() const
{
    if (kind == Kind::PictureMessage)
        return true;
    if (kind != Kind::Encoded)
        return false;
    return text.startsWith(QLatin1String("<Msg>")) || text.startsWith(QLatin1String("<ListMsg>")) ||
           text.startsWith(QLatin1String("<ChoiceMsg>"));
}

QString Reply::field(const QString& tag) const
{
    if (isRaw()) {
        for (const Element& e : elements) {
            if (e.hasValue && e.tag == tag)
                return e.value;
        }
        return QString();
    }
    // Example: in "<A><N1>5</N1>" the tag N1 opens at 3, its value starts at 7 and the closing tag
    // at 8, giving "5".
    const QString open = QLatin1Char('<') + tag + QLatin1Char('>');
    const qsizetype start = text.indexOf(open);
    if (start < 0)
        return QString();
    const qsizetype valueStart = start + open.size();
    const qsizetype end = text.indexOf(QStringLiteral("</") + tag + QLatin1Char('>'), valueStart);
    if (end < 0)
        return QString();
    return text.mid(valueStart, end - valueStart);
}

}  // namespace pelmora::phone
