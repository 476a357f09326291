#include "platform/Tags.h"

namespace pelmora {

QString ExtractTag(QStringView text, QStringView openTag, QStringView closeTag)
{
    const qsizetype p = text.indexOf(openTag) + 1;
    const qsizetype q = text.indexOf(closeTag) + 1;
    const qsizetype count = q - p - openTag.size();
    if (count <= 0)
        return QString();
    // 1-based position p + L is index p + L - 1.
    return text.mid(p + openTag.size() - 1, count).toString();
}

}  // namespace pelmora
