#pragma once
#include <QString>
#include <QStringList>

namespace pelmora {

// The program folder: where DEMO.GDB, SET.INI, SIMPLE/, IMG/ and report/
// live. Chosen once at start: --home DIR, else $PELMORA_HOME, else the
// folder of the executable. Always ends with '/'.
QString programFolder();
void setProgramFolder(const QString& folder);
// Picks the folder from the command line and the environment and sets it.
// Returns the arguments with "--home DIR" removed.
QStringList initProgramFolder(const QStringList& arguments);
// programFolder() + name.
QString programPath(const QString& name);
// Creates report/, SIMPLE/ and IMG/ in the program folder where they are
// missing; false when one of them could not be made.
bool ensureProgramFolders();

}  // namespace pelmora
