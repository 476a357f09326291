#pragma once
// The change triggers that let a copy of menu data kept in memory stay
// exact while other programs write the database on a Firebird server:
// every menu table, TABLETEXT and LIST_MAINTABLE carries one, and each
// posts schema::kMenuChangeEvent when a change commits.
#include <QString>
#include <QStringList>
#include <QVector>

namespace pelmora {

class Runner;

namespace menuwatch {

struct MissingTrigger {
    QString table;
    QString error;  // the server's text
};

struct TriggerCheck {
    QStringList added;               // the tables that got their trigger now
    QVector<MissingTrigger> failed;  // the tables that still lack one
};

// The tables that must carry the trigger: TABLEMAIN, TABLETEXT,
// LIST_MAINTABLE and every table listed in LIST_MAINTABLE that exists.
// Throws fb::Error when the database cannot be read.
QStringList watchedTables(Runner& runner);

// Adds the trigger to each of watchedTables() that lacks an active one,
// each in a write unit of its own. Throws fb::Error when the database
// cannot be read; a trigger that cannot be made is listed in `failed`.
TriggerCheck addMissingTriggers(Runner& runner);

// True when `table` and TABLETEXT both carry their active trigger, so a
// copy of `table` can be kept exact. Throws fb::Error when the database
// cannot be read.
bool isWatched(Runner& runner, const QString& table);

}  // namespace menuwatch
}  // namespace pelmora
