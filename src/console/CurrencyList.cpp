/*
 * Joins the whole list again on every call, so the cost grows with the total length of its
 * entries.
 */
#include "console/CurrencyList.h"

namespace pelmora {

bool currencyListHolds(const QStringList& list, const QString& name)
{
    const QString crlf = QStringLiteral("\r\n");
    QString text;
    for (const QString& entry : list)
        text += entry + crlf;
    return text.contains(name + crlf);
}

}  // namespace pelmora
