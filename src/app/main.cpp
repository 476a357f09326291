// Program entry: picks the mode from the command line and starts it.
//   pelmora [--home DIR]              the operator console
//   pelmora --create [--home DIR]     initial creation without a window
//   pelmora --headless [--home DIR]   serve phones without windows
//   pelmora --export clients|journal|messages FILE [--home DIR]
#include "console/ui/ConsoleMain.h"
#include "exchange/ExportCommand.h"
#include "platform/uno/LibreOffice.h"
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

    if (args.contains(QStringLiteral("--headless"))) {
        QCoreApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("Pelmora server"));
        pelmora::initProgramFolder(args);
        return pelmora::runHeadless();
    }

    if (args.contains(QStringLiteral("--export"))) {
        QCoreApplication app(argc, argv);
        app.setApplicationName(QStringLiteral("Pelmora server"));
        pelmora::LibreOffice office;  // headless, closed on return
        return pelmora::exchange::runExport(args, office);
    }

    // The operator's workbooks open in a private office with a window,
    // closed with the program.
    static pelmora::LibreOffice office(pelmora::OfficeOptions{false, {}, 120000});
    pelmora::Spreadsheet::install(&office);
    qAddPostRoutine([] {
        pelmora::Spreadsheet::install(nullptr);
        office.close();
    });
    return pelmora::runConsole(argc, argv, args);
}
