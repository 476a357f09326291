#include "server/MenuCache.h"

#include "store/DataModule.h"
#include "store/MenuWatch.h"
#include "store/Schema.h"

namespace pelmora {

const MenuRow* MenuTableCopy::row(qlonglong x, bool last) const
{
    const auto it = byX_.constFind(x);
    if (it == byX_.constEnd())
        return nullptr;
    return &rows_[last ? it->second : it->first];
}

QVector<const MenuRow*> MenuTableCopy::children(qlonglong xmain) const
{
    QVector<const MenuRow*> rows;
    const auto it = children_.constFind(xmain);
    if (it == children_.constEnd())
        return rows;
    rows.reserve(it->size());
    for (int i : *it)
        rows << &rows_[i];
    return rows;
}

MenuCache::MenuCache(TDANI& data) : data_(data) {}

bool MenuCache::enabled() const
{
    if (!data_.connected())
        return false;
    // Another program's change is known only through the event.
    return !data_.MAINBASE.isRemote() || data_.IBEvents1.registered();
}

std::shared_ptr<const MenuTableCopy> MenuCache::table(const QString& name)
{
    if (!enabled()) {
        tables_.clear();
        unwatched_.clear();
        return nullptr;
    }
    // Taken before the table is read: a change committed while it is read
    // moves the count again and drops the copy at the next lookup.
    const quint64 posted = data_.IBEvents1.postedCount(schema::kMenuChangeEvent);
    if (seen_ != fb::committedWrites() || posted_ != posted) {
        tables_.clear();
        unwatched_.clear();
        seen_ = fb::committedWrites();
        posted_ = posted;
    }
    if (const auto it = tables_.constFind(name); it != tables_.constEnd())
        return *it;
    if (data_.MAINBASE.isRemote()) {
        if (unwatched_.contains(name))
            return nullptr;
        if (!menuwatch::isWatched(data_.RIZNE, name)) {
            unwatched_.insert(name);
            return nullptr;
        }
    }

    // The caller has checked the name: only a menu table name gets here.
    const fb::ResultTable rows = data_.RIZNE.select(
        {QStringLiteral("SELECT TM_X, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA FROM ") + name,
         QStringLiteral("ORDER BY TM_X")});
    const fb::ResultTable chunks = data_.RIZNE.select({QStringLiteral("SELECT TT_NMAIN, TT_TEXT FROM TABLETEXT"),
                                                       QStringLiteral("WHERE (TT_NAMETABLE = ?)"),
                                                       QStringLiteral("ORDER BY TT_NMAIN, TT_NP")},
                                                      {name});
    auto copy = std::make_shared<MenuTableCopy>();
    copy->rows_.reserve(rows.size());
    for (const QVector<QVariant>& values : rows.rows) {
        MenuRow row;
        row.x = values[0].toLongLong();
        row.xmain = values[1].toLongLong();
        row.status = values[2].toString();
        row.name = values[3].toString();
        row.path = values[4].toString();
        row.kil = values[5];
        row.cina = values[6];
        row.valuta = values[7].toString();
        const int index = copy->rows_.size();
        // A row without a position is listed as a child but never found by
        // its position, as "WHERE TM_X = ?" never finds it.
        if (!values[0].isNull()) {
            const auto slot = copy->byX_.find(row.x);
            if (slot == copy->byX_.end())
                copy->byX_.insert(row.x, {index, index});
            else
                slot->second = index;
        }
        if (!values[1].isNull())
            copy->children_[row.xmain] << index;
        copy->rows_ << std::move(row);
    }
    for (const QVector<QVariant>& values : chunks.rows) {
        if (!values[0].isNull())
            copy->overflow_[values[0].toLongLong()] += values[1].toString();
    }
    // Reading committed what the runner held open; nothing else moved.
    seen_ = fb::committedWrites();
    tables_.insert(name, copy);
    return copy;
}

}  // namespace pelmora
