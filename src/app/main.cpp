// Program entry: picks the mode from the command line and starts it.
//   pelmora [--home DIR]              the operator console
//   pelmora --create [--home DIR]     initial creation without a window
//   pelmora --headless [--home DIR]   serve phones without windows
//   pelmora --save-example / --load-example / --export-tree ...   see ExchangeCli.h
#include "console/ui/ConsoleMain.h"
#include "exchange/ExchangeCli.h"
#include "server/Headless.h"
#include "store/CreateMode.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    if (args.contains(QStringLiteral("--create"))) {
        QCoreApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("Pelmora server"));
        pelmora::initProgramFolder(args);
        return pelmora::runCreateMode();
    }

    if (pelmora::exchange::isExchangeCommand(args)) {
        QCoreApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("Pelmora server"));
        return pelmora::exchange::runExchangeCommand(args);
    }

    if (args.contains(QStringLiteral("--headless"))) {
        QCoreApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("Pelmora server"));
        pelmora::initProgramFolder(args);
        return pelmora::runHeadless();
    }

    return pelmora::runConsole(argc, argv, args);
}
