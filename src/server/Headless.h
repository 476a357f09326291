#pragma once

namespace pelmora {

// pelmora --headless: serves phones without windows. Creates the database
// when it is missing, loads the settings, opens the database and starts
// the server as the operator's start does (without the question); every
// work report line goes to stdout as it is appended. SIGINT or SIGTERM runs
// the stop, writes the dated report and ends with 0. Ends with a non-zero
// code, the reason on stderr, when the database or the port cannot be
// opened. Needs a QCoreApplication; returns the process exit code.
int runHeadless();

}  // namespace pelmora
