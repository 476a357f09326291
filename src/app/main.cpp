// Program entry: reads the command line against the table of verbs below
// and starts the run it names; without a verb, the operator console. A new
// verb is one line in verbs(): the parser and the usage text follow it.
#include "console/CommandLine.h"
#include "console/ui/ConsoleMain.h"
#include "platform/DateTimeText.h"
#include "platform/OpenFiles.h"
#include "platform/ProgramFolder.h"
#include "exchange/DemoCafe.h"
#include "exchange/ExchangeCli.h"
#include "exchange/ExportCommand.h"
#include "exchange/TableCommand.h"
#include "platform/uno/LibreOffice.h"
#include "server/ControlChannel.h"
#include "server/Headless.h"
#include "store/CreateMode.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

using pelmora::cli::Invocation;
using pelmora::cli::Option;

// One line of the verb table: the option the parser and the usage text learn from, and the
// function main calls when the parsed verb equals that option's name.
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
    // The verb comes first, then its own arguments; "--save-example MENU out.txt --home /srv"
    // gives the list [--save-example, MENU, out.txt, --home, /srv].
    QStringList args = QStringList{verb} + invocation.arguments(verb);
    // --home is passed on only when it was given, so the called verb sees the same program folder.
    if (invocation.has(QStringLiteral("--home")))
        args << QStringLiteral("--home") << invocation.argument(QStringLiteral("--home"));
    return args;
}

// A verb that looks after the server: the running server does it, else
// this process on the database.
int control(const Invocation& invocation)
{
    // The request carries the verb's name and every option given with it.
    pelmora::ControlRequest request{invocation.verb, invocation.given};
    // --home is dropped because main has already chosen the program folder before any run is
    // called.
    request.given.remove(QStringLiteral("--home"));
    return pelmora::runControlVerb(request);
}

// Built on the first call and shared by commandLine(), which turns it into parser options, and
// main, which finds the run of the parsed verb.
const QList<Verb>& verbs()
{
    // Every server verb shares control(), which passes invocation.verb on, so runControlVerb tells
    // them apart by name alone.
    static const QList<Verb> table = {
        {{QStringLiteral("--create"), {}, QStringLiteral("initial creation without a window, then exit")},
         [](const Invocation& invocation) {
             // Without --demo the database is created empty; with it, the callback loads the demo
             // café into the new data.
             if (!invocation.has(QStringLiteral("--demo")))
                 return pelmora::runCreateMode();
             return pelmora::runCreateMode([](pelmora::TDANI& data) { return pelmora::exchange::loadDemoCafe(data); });
         }},
        {{QStringLiteral("--headless"), {}, QStringLiteral("serve phones without windows until SIGINT/SIGTERM")},
         [](const Invocation&) { return pelmora::runHeadless(); }},
        {{QStringLiteral("--status"), {}, QStringLiteral("serving or not, its ports, sessions, database and uptime")},
         control},
        {{QStringLiteral("--clients"), {}, QStringLiteral("the client accounts, their tables (never a password)")},
         control},
        {{QStringLiteral("--add-client"), {QStringLiteral("NAME"), QStringLiteral("LOGIN"), QStringLiteral("PASSWORD")},
          QStringLiteral("create a client account (PASSWORD '-': the first line of stdin)")},
         control},
        {{QStringLiteral("--set-client"), {QStringLiteral("LOGIN")},
          QStringLiteral("change the account of LOGIN (--name, --new-login, --password, --phone, --ban-after)")},
         control},
        {{QStringLiteral("--remove-client"), {QStringLiteral("LOGIN")},
          QStringLiteral("delete the account of LOGIN (refused while it is connected)")},
         control},
        {{QStringLiteral("--grant"), {QStringLiteral("LOGIN"), QStringLiteral("TABLE")},
          QStringLiteral("let the client LOGIN browse these menu tables"), true, true},
         control},
        {{QStringLiteral("--revoke"), {QStringLiteral("LOGIN"), QStringLiteral("TABLE")},
          QStringLiteral("take these menu tables from the client LOGIN"), true, true},
         control},
        {{QStringLiteral("--sessions"), {}, QStringLiteral("who is connected, from where, since when")}, control},
        {{QStringLiteral("--close"), {QStringLiteral("IP")}, QStringLiteral("close the session of the address IP")},
         control},
        {{QStringLiteral("--backup"), {QStringLiteral("FILE")},
          QStringLiteral("a consistent backup of the database to FILE, also while the server serves")},
         control},
        {{QStringLiteral("--restore"), {QStringLiteral("FILE")},
          QStringLiteral("put a --backup FILE back as DEMO.GDB of a stopped program folder, after checking it")},
         control},
        {{QStringLiteral("--send"), {QStringLiteral("TEXT")},
          QStringLiteral("a message from the operator (with --to IP|LOGIN|all)")},
         control},
        {{QStringLiteral("--save-example"), {QStringLiteral("TABLE"), QStringLiteral("FILE")},
          QStringLiteral("write the example file of menu table TABLE to FILE")},
         [](const Invocation& invocation) {
             // The example and tree verbs read their arguments from a list of their own, built by
             // forwarded().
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
             // The office object lives for this call only and is passed to the export by
             // reference.
             return pelmora::exchange::runExport(forwarded(invocation, QStringLiteral("--export")), office);
         }},
        {{QStringLiteral("--export-table"), {QStringLiteral("TABLE"), QStringLiteral("FILE")},
          QStringLiteral("a menu table to FILE (.ods, .fods, .xlsx) for editing, without a window")},
         [](const Invocation& invocation) {
             pelmora::LibreOffice office;
             // Each spreadsheet verb opens its own office in the same way as --export.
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
    // Verb options come first, in table order, then the options that go with verbs.
    QList<Option> options;
    for (const Verb& verb : verbs())
        options << verb.option;
    // Unlike the options below, --home names no verbs it belongs to.
    options << Option{QStringLiteral("--home"), {QStringLiteral("DIR")},
                      QStringLiteral("the program folder (default: $PELMORA_HOME, else the executable's folder when "
                                     "it holds DEMO.GDB or SET.INI, else $XDG_DATA_HOME/pelmora)"),
                      false};
    // The last field of each option below lists the verbs it belongs to: --phone and --ban-after
    // go with adding or changing a client, while --name, --new-login and --password go only with
    // --set-client.
    const QStringList accounts{QStringLiteral("--add-client"), QStringLiteral("--set-client")};
    const QStringList edit{QStringLiteral("--set-client")};
    options << Option{QStringLiteral("--phone"), {QStringLiteral("PHONE")}, QStringLiteral("the client's phone"),
                      false, false, accounts}
            << Option{QStringLiteral("--ban-after"), {QStringLiteral("DATE")},
                      QStringLiteral("the account ends after DATE (YYYY-MM-DD; 'never' with --set-client)"), false,
                      false, accounts}
            << Option{QStringLiteral("--name"), {QStringLiteral("NAME")}, QStringLiteral("a new client name"), false,
                      false, edit}
            << Option{QStringLiteral("--new-login"), {QStringLiteral("LOGIN")}, QStringLiteral("a new login"), false,
                      false, edit}
            << Option{QStringLiteral("--password"), {QStringLiteral("PASSWORD")},
                      QStringLiteral("a new password ('-': the first line of stdin)"), false, false, edit}
            << Option{QStringLiteral("--to"), {QStringLiteral("IP|LOGIN|all")},
                      QStringLiteral("a session's address, a client's login or every client"), false, false,
                      {QStringLiteral("--send")}}
            << Option{QStringLiteral("--json"), {}, QStringLiteral("the listing as JSON"), false, false,
                      pelmora::listingVerbs()}
            << Option{QStringLiteral("--demo"), {},
                      QStringLiteral("a new database gets a demo café menu and the account 'demo'"), false, false,
                      {QStringLiteral("--create")}};
    return pelmora::cli::CommandLine(QStringLiteral("pelmora"), QStringLiteral("the operator console"), options);
}

void print(std::FILE* stream, const QString& text)
{
    // Text goes out in the local 8-bit encoding, the one the arguments were read in, and is
    // flushed at once so it is written before main returns.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

int main(int argc, char* argv[])
{
    // Runs first, before the command line is read and before any application object exists.
    pelmora::datetime::readLocalZoneOnce();

    // Every phone holds a socket: ask for every descriptor the system
    // allows (a limit of 1,024 is common and far below MAXCLIENT's range).
    pelmora::raiseOpenFileLimit();

    // argv[0] is skipped; each argument is decoded from the local 8-bit encoding.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    // Nothing here needs a display: help, the version and mistakes are
    // answered before any application object exists.
    const pelmora::cli::CommandLine line = commandLine();
    QString error;
    // On failure error holds the reason; it is printed before the usage text, and exit code 2
    // marks a command-line mistake.
    const std::optional<Invocation> invocation = line.parse(args, &error);
    if (!invocation) {
        print(stderr, QStringLiteral("pelmora: ") + error + QStringLiteral("\n\n") + line.usage());
        return 2;
    }
    // Help and the version are answered on stdout with exit code 0, still before any application
    // object exists.
    if (invocation->verb == pelmora::cli::kHelp) {
        print(stdout, line.usage());
        return 0;
    }
    if (invocation->verb == pelmora::cli::kVersion) {
        // PELMORA_VERSION is joined to the literals at compile time, so it must expand to a string
        // literal.
        print(stdout, QStringLiteral("pelmora " PELMORA_VERSION "\n"));
        return 0;
    }
    // An empty verb means none was given: the operator console runs, with workbooks opening in a
    // windowed office.
    if (invocation->verb.isEmpty()) {
        // The operator's workbooks open in a private office with a window,
        // closed with the program.
        static pelmora::LibreOffice office(pelmora::OfficeOptions{false, {}, 120000});
        // The office is static so that it outlives runConsole; the post routine, run when the
        // application object is destroyed, first takes it out of Spreadsheet and then closes it,
        // so no workbook call can reach a closed office.
        pelmora::Spreadsheet::install(&office);
        qAddPostRoutine([] {
            pelmora::Spreadsheet::install(nullptr);
            office.close();
        });
        // runConsole gets argc and argv for its own application object, as well as the decoded
        // arguments.
        return pelmora::runConsole(argc, argv, args);
    }

    // Any other verb runs inside a plain QCoreApplication, with no window system, named as the
    // server.
    for (const Verb& verb : verbs()) {
        if (verb.option.name == invocation->verb) {
            QCoreApplication app(argc, argv);
            app.setApplicationName(QStringLiteral("Pelmora server"));
            // The program folder is chosen from the whole argument list before the verb runs, as
            // Verb::run expects.
            pelmora::initProgramFolder(args);
            return verb.run(*invocation);
        }
    }
    return 2;  // every verb of the table is handled above
}
