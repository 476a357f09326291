#pragma once
// Firebird's own backup and restore (the format of gbak) through the
// services API of the engine that holds the database: in this process for
// the embedded database (so a running server is backed up while it serves,
// with a consistent snapshot), on the server for a server's database (the
// file is then written and read on the server's host). Each call attaches
// a service manager of its own and may run on any thread.
#include <QString>
#include <functional>

namespace pelmora::fb {

// Each line of the engine's verbose output, as it comes.
using ServiceProgress = std::function<void(const QString& line)>;

// Backs `database` up into `file` (replaced when it exists). Throws Error.
void backupDatabase(const QString& database, const QString& user, const QString& password, const QString& file,
                    const ServiceProgress& progress = {});

// Restores `file` into the new database `database` (which must not exist).
// Throws Error.
void restoreDatabase(const QString& file, const QString& database, const QString& user, const QString& password,
                     const ServiceProgress& progress = {});

}  // namespace pelmora::fb
