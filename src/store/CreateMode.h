#pragma once
#include <QString>
#include <functional>

namespace pelmora {

class TDANI;

// Fills a database just created (still attached); returns what to print.
// Throws std::exception when it fails.
using CreationFill = std::function<QString(TDANI& data)>;

// pelmora --create: the initial creation without a window, in the program
// folder; `fill` runs only when this call created the database (never on
// one that was there). Returns the process exit code.
int runCreateMode(const CreationFill& fill = {});

}  // namespace pelmora
