#pragma once
// A selection condition: one line of SQL with "?" where values go, the
// values bound to them in order, and a text for people (shown in captions,
// logs and exported files). No typed value is ever written into the SQL.
#include <QString>
#include <QVariantList>

namespace pelmora {

struct Condition {
    QString sql;           // e.g. "AND (TM_STATUS = ?)"; empty: no condition
    QVariantList params;   // one value per "?", in order
    QString display;       // what the condition means, for people

    bool isEmpty() const { return sql.isEmpty(); }
    void clear() { *this = Condition{}; }
    bool operator==(const Condition&) const = default;
};

}  // namespace pelmora
