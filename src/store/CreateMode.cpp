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
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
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

int runCreateMode()
{
    ensureProgramFolders();
    const QString database = programPath(QStringLiteral("DEMO.GDB"));
    const QString iniPath = programPath(QStringLiteral("SET.INI"));
    const auto exists = [&] {
        printLine(stdout, tr2(QStringLiteral("The database already exists: "),
                              QStringLiteral("База данных уже существует: ")) + database);
        return 0;
    };
    if (QFileInfo::exists(database))
        return exists();

    const bool haveIni = QFileInfo::exists(iniPath);
    CreationFields fields;
    if (haveIni) {
        Settings settings;
        settings.load(iniPath);
        fields = fieldsFrom(settings);
    }

    TDANI data;
    const CreationResult result = createInitialDatabase(data, fields, programFolder(), !haveIni);
    data.disconnectDatabase();
    switch (result.outcome) {
    case CreationOutcome::Created:
        printLine(stdout,
                  tr2(QStringLiteral("The database is created: "), QStringLiteral("База данных создана: ")) + database);
        return 0;
    case CreationOutcome::DatabaseExists:
        return exists();
    case CreationOutcome::Failed:
        break;
    }
    printLine(stderr, result.message);
    if (!result.detail.isEmpty())
        printLine(stderr, result.detail);
    return 1;
}

}  // namespace pelmora
