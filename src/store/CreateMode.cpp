/*
 * Creates the initial database from the command line, without a window. It prepares the program
 * folder, reads SET.INI when it exists for the logins, port and an optional server database, and
 * reports an already existing local DEMO.GDB before touching anything. Then createInitialDatabase
 * does the work, and the outcome goes to stdout on success or stderr on failure. The return value
 * is the exit code: 0 when the database was created or already existed, 1 otherwise.
 */
#include "store/CreateMode.h"

#include "platform/Language.h"
#include "platform/ProgramFolder.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/Settings.h"

#include <QFileInfo>

#include <cstdio>

namespace pelmora {

namespace {

void printLine(std::FILE* stream, QString text)
{
    // Messages use CR as a line break, as creationFailureMessage does, so it becomes a newline on
    // the console.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    // Flushed each time so stdout and stderr lines appear in the order they were printed.
    std::fflush(stream);
}

// The creation window's fields, taken from an existing SET.INI.
CreationFields fieldsFrom(const Settings& settings)
{
    CreationFields fields;
    fields.loginAdmin = settings.loginAdmin;
    fields.passAdmin = settings.passAdmin;
    fields.port = settings.portText;
    fields.loginBase = settings.loginBase;
    fields.passBase = settings.passBase;
    return fields;
}

}  // namespace

int runCreateMode(const CreationFill& fill)
{
    if (const QString problem = prepareProgramFolder(); !problem.isEmpty()) {
        printLine(stderr, problem);
        return 1;
    }
    const QString iniPath = programPath(QStringLiteral("SET.INI"));
    const bool haveIni = QFileInfo::exists(iniPath);
    CreationFields fields;
    QString serverDatabase;  // [BASESET] database=: the database is made on that server
    // With an existing SET.INI its values are reused, and createInitialDatabase is told not to
    // write it.
    if (haveIni) {
        Settings settings;
        settings.load(iniPath);
        fields = fieldsFrom(settings);
        serverDatabase = settings.database;
    }
    const QString database = serverDatabase.isEmpty() ? programPath(QStringLiteral("DEMO.GDB")) : serverDatabase;
    const auto exists = [&] {
        printLine(stdout, tr2(QStringLiteral("The database already exists: "),
                              QStringLiteral("База данных уже существует: ")) + database);
        return 0;
    };
    // Only the local file can be checked here; a server database's existence is found by
    // createInitialDatabase trying to attach.
    if (serverDatabase.isEmpty() && QFileInfo::exists(database))
        return exists();

    TDANI data;
    const CreationResult result = createInitialDatabase(data, fields, programFolder(), !haveIni, serverDatabase);
    switch (result.outcome) {
    case CreationOutcome::Created:
        printLine(stdout,
                  tr2(QStringLiteral("The database is created: "), QStringLiteral("База данных создана: ")) + database);
        // On a fill exception the new database stays created, but the run exits with 1 after
        // disconnecting.
        if (fill) {
            try {
                const QString filled = fill(data);
                if (!filled.isEmpty())
                    printLine(stdout, filled);
            } catch (const std::exception& e) {
                data.disconnectDatabase();
                printLine(stderr, QString::fromUtf8(e.what()));
                return 1;
            }
        }
        data.disconnectDatabase();
        return 0;
    case CreationOutcome::DatabaseExists:
        data.disconnectDatabase();
        return exists();
    case CreationOutcome::Failed:
        // Falls through to print the failure message and its detail, if any.
        data.disconnectDatabase();
        break;
    }
    printLine(stderr, result.message);
    if (!result.detail.isEmpty())
        printLine(stderr, result.detail);
    return 1;
}

}  // namespace pelmora
