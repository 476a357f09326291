#pragma once
// The initial creation: the first SET.INI, the database with its whole
// schema and Install.log. Shared by the creation window and --create.
#include <QString>
#include <QStringList>
#include <optional>

namespace pelmora {

class TDANI;

struct CreationFields {
    QString loginAdmin = QStringLiteral("admin");     // Edit3
    QString passAdmin = QStringLiteral("ferny");      // Edit4
    QString port = QStringLiteral("25000");           // Edit10
    QString loginBase = QStringLiteral("SYSDBA");     // Edit2
    QString passBase = QStringLiteral("quillmoss");   // Edit5
};

// The 23 lines of the first SET.INI in the chosen language.
QStringList firstSetIniLines(const CreationFields& fields);

enum class CreationOutcome { Created, DatabaseExists, Failed };
struct CreationResult {
    CreationOutcome outcome;
    QString message;  // the failure message in the chosen language, when Failed
    QString detail;   // the server's own text of the failure, when there is one
};

// Runs the creation in `folder` (the files SET.INI, DEMO.GDB and
// Install.log are written there): when `writeSetIni`, writes the first
// SET.INI (owner-only), or into an existing one only the five keys of the
// fields, in place; stops when DEMO.GDB exists, creates the database on
// `data`'s MAINBASE and runs the 22 statements in one transaction of RIZNE,
// commits, writes Install.log (the server password shown as ********). The
// new database stays attached. On failure nothing is logged and a database
// made by this call is removed again.
// `database` names a database on a Firebird server to create instead of
// DEMO.GDB in `folder` ([BASESET] database=); it "exists" when it can be
// attached with the fields' login and password.
CreationResult createInitialDatabase(TDANI& data, const CreationFields& fields,
                                     const QString& folder, bool writeSetIni = true,
                                     const QString& database = QString());

QString creationFailureMessage();

}  // namespace pelmora
