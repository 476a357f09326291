/*
 * Converts the decimal text a phone sends to a 32-bit integer, throwing CommandError quoting the
 * text when the conversion fails.
 */
#include "server/CommandError.h"

#include "store/WorkReport.h"

namespace pelmora {

qint32 toInteger(const QString& text)
{
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    if (!ok) {
        throw CommandError(QLatin1Char('\'') + WorkReport::phoneText(text) +
                           QStringLiteral("' is not a valid integer value"));
    }
    return value;
}

}  // namespace pelmora
