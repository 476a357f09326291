#pragma once
// The exchange verbs of the command line, for scripts and servers without
// a display: the same work as the console's commands, without windows.
//   pelmora --save-example TABLE FILE [--home DIR]
//   pelmora --load-example FILE [--home DIR]
//   pelmora --export-tree TABLE FILE [--home DIR]
// Each takes the whole argument list (without the program name), sets the
// program folder from it and returns the process exit code: 0 on success,
// 1 on failure with one line on stderr, 2 with the usage on a bad option.
#include <QStringList>

namespace pelmora::exchange {

int runSaveExample(const QStringList& args);
int runLoadExample(const QStringList& args);
int runExportTree(const QStringList& args);

// True when the arguments name one of the three verbs.
bool isExchangeCommand(const QStringList& args);
// Runs the verb the arguments name.
int runExchangeCommand(const QStringList& args);

}  // namespace pelmora::exchange
