#pragma once
#include <QString>
#include <QStringList>

namespace pelmora {

// Whether a currency name counts as already present in the list: the list
// is joined with CR LF after every entry and the name followed by CR LF is
// looked for anywhere in that text. So a name that ends a longer entry (EUR
// in a list holding NEUR) counts as present, as does an empty name when the
// list has an empty entry.
bool currencyListHolds(const QStringList& list, const QString& name);

}  // namespace pelmora
