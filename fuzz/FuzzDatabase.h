#pragma once
// The program folder of a fuzz target that needs the database: a temporary
// folder made the program folder, the initial database created in it and
// opened as the program opens it. A failure ends the process.
#include "platform/ProgramFolder.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace pelmora::fuzz {

// Returns the folder's path with its "/".
inline QString openFuzzDatabase(const QTemporaryDir& dir, TDANI& data, ProgramState& state)
{
    const QString home = dir.path() + QLatin1Char('/');
    setProgramFolder(home);
    const CreationResult created = createInitialDatabase(data, CreationFields{}, home);
    if (created.outcome != CreationOutcome::Created) {
        std::fprintf(stderr, "database not created: %s\n", qPrintable(created.message + created.detail));
        std::abort();
    }
    state.settings.load(home + QStringLiteral("SET.INI"));
    if (const auto failure = data.openDatabase(state.settings, state.activeTable)) {
        std::fprintf(stderr, "database not opened: %s\n", qPrintable(*failure));
        std::abort();
    }
    state.databaseOpen = true;
    return home;
}

}  // namespace pelmora::fuzz
