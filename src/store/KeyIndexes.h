#pragma once
// The descending indexes on the keys numbered by largest-key-plus-one (and
// on every menu table's TM_X): with one, the server answers MAX(key) from
// the index's first entry, so an insert costs the same in a table of a
// million rows as in an empty one. Databases made before them get them at
// the server's start; a new menu table gets its own when it is made.
#include "store/Schema.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace pelmora {

class Runner;

namespace keyindexes {

struct MissingIndex {
    QString table;
    QString error;  // the server's text
};

struct IndexCheck {
    QStringList added;             // the tables that got their index now
    QVector<MissingIndex> failed;  // the tables that still lack one
};

// The keys that must carry the index: schema::numberedKeys() and the TM_X
// of every table listed in LIST_MAINTABLE that exists. Throws fb::Error
// when the database cannot be read.
QVector<schema::NumberedKey> wantedKeys(Runner& runner);

// True when `key`'s table has an active descending index whose first
// column is the key, whatever its name.
bool hasIndex(Runner& runner, const schema::NumberedKey& key);

// Adds the index to each of wantedKeys() that lacks one, each in a write
// unit of its own. Throws fb::Error when the database cannot be read; an
// index that cannot be made (another program holding the table, a second
// server adding the same index at the same moment) is listed in `failed`
// unless it is found in place afterwards.
IndexCheck addMissingIndexes(Runner& runner);

}  // namespace keyindexes
}  // namespace pelmora
