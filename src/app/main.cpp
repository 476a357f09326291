// Program entry: reads the command line against the table of verbs below
// and starts the run it names; without a verb, the operator console. A new
// verb is one line in verbs(): the parser and the usage text follow it.
#include "console/CommandLine.h"
#include "console/ui/ConsoleMain.h"
#include "platform/DateTimeText.h"
#include "platform/OpenFiles.h"
#include "platform/ProgramFolder.h"
#include "exchange/ExchangeCli.h"
#include "exchange/ExportCommand.h"
#include "exchange/TableCommand.h"
#include "platform/uno/LibreOffice.h"
#include "server/Headless.h"
#include "store/CreateMode.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

using pelmora::cli::Invocation;
using pelmora::cli::Option;

struct Verb {
    Option option;
    // Runs inside a QCoreApplication, the program folder chosen. Returns
    // the exit code: 0 on success, else non-zero after one line on stderr.
    int (*run)(const Invocation& invocation);
};

// The arguments of a verb (and --home) as a command line of their own, for
// verbs that read theirs from a list.
QStringList forwarded(const Invocation& invocation, const QString& verb)
{
    QStringList args = QStringList{verb} + invocation.arguments(verb);
    if (invocation.has(QStringLiteral("--home")))
        args << QStringLiteral("--home") << invocation.argument(QStringLiteral("--home"));
    return args;
}

const QList<Verb>& verbs()
{
    static const QList<Verb> table = {
        {{QStringLiteral("--create"), {}, QStringLiteral("initial creation without a window, then exit")},
         [](const Invocation&) { return pelmora::runCreateMode(); }},
        {{QStringLiteral("--headless"), {}, QStringLiteral("serve phones without windows until SIGINT/SIGTERM")},
         [](const Invocation&) { return pelmora::runHeadless(); }},
        {{QStringLiteral("--save-example"), {QStringLiteral("TABLE"), QStringLiteral("FILE")},
          QStringLiteral("write the example file of menu table TABLE to FILE")},
         [](const Invocation& invocation) {
             return pelmora::exchange::runSaveExample(forwarded(invocation, QStringLiteral("--save-example")));
         }},
        {{QStringLiteral("--load-example"), {QStringLiteral("FILE")},
          QStringLiteral("create a menu table from the example FILE; the copy log on stdout")},
         [](const Invocation& invocation) {
             return pelmora::exchange::runLoadExample(forwarded(invocation, QStringLiteral("--load-example")));
         }},
        {{QStringLiteral("--export-tree"), {QStringLiteral("TABLE"), QStringLiteral("FILE")},
          QStringLiteral("the tree of TABLE to FILE (.txt, .xls or .html by its extension)")},
         [](const Invocation& invocation) {
             return pelmora::exchange::runExportTree(forwarded(invocation, QStringLiteral("--export-tree")));
         }},
        {{QStringLiteral("--export"), {QStringLiteral("clients|journal|messages"), QStringLiteral("FILE")},
          QStringLiteral("a spreadsheet export to FILE (.ods, .xlsx, .csv), without a window")},
         [](const Invocation& invocation) {
             pelmora::LibreOffice office;  // headless, closed on return
             return pelmora::exchange::runExport(forwarded(invocation, QStringLiteral("--export")), office);
         }},
        {{QStringLiteral("--export-table"), {QStringLiteral("TABLE"), QStringLiteral("FILE")},
          QStringLiteral("a menu table to FILE (.ods, .fods, .xlsx) for editing, without a window")},
         [](const Invocation& invocation) {
             pelmora::LibreOffice office;
             return pelmora::exchange::runExportTable(forwarded(invocation, QStringLiteral("--export-table")), office);
         }},
        {{QStringLiteral("--import-table"), {QStringLiteral("FILE")},
          QStringLiteral("read an edited --export-table FILE back into its table; the copy log on stdout")},
         [](const Invocation& invocation) {
             pelmora::LibreOffice office;
             return pelmora::exchange::runImportTable(forwarded(invocation, QStringLiteral("--import-table")), office);
         }},
    };
    return table;
}

pelmora::cli::CommandLine commandLine()
{
    QList<Option> options;
    for (const Verb& verb : verbs())
        options << verb.option;
    options << Option{QStringLiteral("--home"), {QStringLiteral("DIR")},
                      QStringLiteral("the program folder (default: $PELMORA_HOME, else the executable's folder when "
                                     "it holds DEMO.GDB or SET.INI, else $XDG_DATA_HOME/pelmora)"),
                      false};
    return pelmora::cli::CommandLine(QStringLiteral("pelmora"), QStringLiteral("the operator console"), options);
}

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char* argv[])
{
    pelmora::datetime::readLocalZoneOnce();

    // Every phone holds a socket: ask for every descriptor the system
    // allows (a limit of 1,024 is common and far below MAXCLIENT's range).
    pelmora::raiseOpenFileLimit();

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // Nothing here needs a display: help, the version and mistakes are
    // answered before any application object exists.
    const pelmora::cli::CommandLine line = commandLine();
    QString error;
    const std::optional<Invocation> invocation = line.parse(args, &error);
    if (!invocation) {
        print(stderr, QStringLiteral("pelmora: ") + error + QStringLiteral("\n\n") + line.usage());
        return 2;
    }
    if (invocation->verb == pelmora::cli::kHelp) {
        print(stdout, line.usage());
        return 0;
    }
    if (invocation->verb == pelmora::cli::kVersion) {
        print(stdout, QStringLiteral("pelmora " PELMORA_VERSION "\n"));
        return 0;
    }
    if (invocation->verb.isEmpty()) {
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

    for (const Verb& verb : verbs()) {
        if (verb.option.name == invocation->verb) {
            QCoreApplication app(argc, argv);
            app.setApplicationName(QStringLiteral("Pelmora server"));
            pelmora::initProgramFolder(args);
            return verb.run(*invocation);
        }
    }
    return 2;  // every verb of the table is handled above
}
