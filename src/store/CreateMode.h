#pragma once

namespace pelmora {

// pelmora --create: the initial creation without a window, in the program
// folder. Returns the process exit code.
int runCreateMode();

}  // namespace pelmora
