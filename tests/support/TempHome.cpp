/*
 * Swaps the program folder for an empty temporary one and restores the previous folder on
 * destruction.
 */
#include "TempHome.h"

#include "platform/ProgramFolder.h"

namespace pelmora::test {

TempHome::TempHome() : previous_(programFolder())
{
    setProgramFolder(dir_.path());
}

TempHome::~TempHome() { setProgramFolder(previous_); }

QString TempHome::path() const { return dir_.path() + QLatin1Char('/'); }

}  // namespace pelmora::test
