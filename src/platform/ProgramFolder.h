#pragma once
#include <QString>
#include <QStringList>

namespace pelmora {

// The program folder: where DEMO.GDB, SET.INI, SIMPLE/, IMG/ and report/
// live. Chosen once at start: --home DIR, else $PELMORA_HOME, else the
// folder of the executable when it holds DEMO.GDB or SET.INI (a portable
// copy), else the user's data folder. Always ends with '/'.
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

// The folder chosen without --home: $PELMORA_HOME, else executableFolder
// when it holds DEMO.GDB or SET.INI, else userDataFolder(). Looks only;
// creates nothing.
QString defaultProgramFolder(const QString& executableFolder);
// $XDG_DATA_HOME/pelmora/, where $XDG_DATA_HOME is ~/.local/share when it
// is unset or not absolute.
QString userDataFolder();

// Makes the program folder ready for a run: creates it when missing (mode
// 0700: it will hold passwords) with report/, SIMPLE/ and IMG/, and checks
// that a file can be created in it. Returns an empty text when it is ready,
// else one line naming the folder and how to choose another.
QString prepareProgramFolder();

}  // namespace pelmora
