#pragma once
// The menu tables as the browsing commands read them, kept in memory. A
// table is read whole on first use (its rows in TM_X order and its
// overflow text) and every copy is dropped when this program commits a
// change of menu data through any runner (fb::committedWrites()).
// A database on a Firebird server may be changed by other programs too:
// there every copy is also dropped when the menu change event
// (schema::kMenuChangeEvent) arrives, which the change triggers of the
// menu tables, TABLETEXT and LIST_MAINTABLE post at each commit. A table
// is kept only while the event listener is registered and the table and
// TABLETEXT carry their triggers; otherwise each lookup reads the
// database.
#include "store/Firebird.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>

namespace pelmora {

class TDANI;

struct MenuRow {
    qlonglong x = 0;
    qlonglong xmain = 0;
    QString status;
    QString name;
    QString path;
    QVariant kil;
    QVariant cina;
    QString valuta;
};

class MenuTableCopy {
public:
    bool isEmpty() const { return rows_.isEmpty(); }
    // The row at position x: the first in TM_X order (the last one for
    // last = true) when a position repeats; nullptr when there is none.
    const MenuRow* row(qlonglong x, bool last = false) const;
    // The rows whose parent is x, in TM_X order.
    QVector<const MenuRow*> children(qlonglong xmain) const;
    // The overflow chunks of row x joined in TT_NP order.
    QString overflow(qlonglong x) const { return overflow_.value(x); }

private:
    friend class MenuCache;
    QVector<MenuRow> rows_;
    QHash<qlonglong, QPair<int, int>> byX_;           // first, last index
    QHash<qlonglong, QVector<int>> children_;
    QHash<qlonglong, QString> overflow_;
};

class MenuCache {
public:
    explicit MenuCache(TDANI& data);

    // The table's copy; nullptr when the database must be read instead.
    // Throws fb::Error when the table cannot be read (missing table, lost
    // connection); nothing is kept then.
    std::shared_ptr<const MenuTableCopy> table(const QString& name);
    bool enabled() const;

private:
    TDANI& data_;
    quint64 seen_ = 0;
    quint64 posted_ = 0;  // menu change events seen
    QHash<QString, std::shared_ptr<const MenuTableCopy>> tables_;
    QSet<QString> unwatched_;  // tables without their triggers: read each time
};

}  // namespace pelmora
