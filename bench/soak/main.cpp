// soak: runs a headless server in its own program folder under many phones
// for a while and prints what it left behind.
//   soak [--phones N] [--seconds S] [--seed K] [--home DIR] [--program PATH]
#include "Soak.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

using namespace pelmora::bench;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Soak a headless Pelmora server with many hostile phones."));
    parser.addHelpOption();
    const QCommandLineOption phones(QStringLiteral("phones"), QStringLiteral("Phones (default 1000)."),
                                    QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Seconds of load (default 300)."),
                                     QStringLiteral("S"), QStringLiteral("300"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Random seed (default 1)."),
                                  QStringLiteral("K"), QStringLiteral("1"));
    const QCommandLineOption home(QStringLiteral("home"), QStringLiteral("Program folder (default: a new temporary one)."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption program(QStringLiteral("program"), QStringLiteral("The pelmora executable."),
                                     QStringLiteral("PATH"),
                                     QCoreApplication::applicationDirPath() + QStringLiteral("/../../pelmora"));
    parser.addOptions({phones, seconds, seed, home, program});
    // Unknown options or missing values print the error and the help and end with code 2.
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "%s\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return 2;
    }
    // showHelp prints the help and ends the process with code 0.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);

    SoakSettings settings;
    bool ok1 = false, ok2 = false, ok3 = false;
    settings.phones = parser.value(phones).toInt(&ok1);
    settings.seconds = parser.value(seconds).toInt(&ok2);
    settings.seed = parser.value(seed).toUInt(&ok3);
    // Non-numeric values, fewer than one phone or second, or more than 10000 phones end with code
    // 2; that limit keeps phoneAddress at or below 127.0.40.250.
    if (!ok1 || !ok2 || !ok3 || settings.phones < 1 || settings.phones > 10000 || settings.seconds < 1) {
        std::fprintf(stderr, "soak: --phones (1..10000), --seconds and --seed take positive integers\n");
        return 2;
    }
    settings.program = QDir::cleanPath(parser.value(program));
    // Created even when --home is given; it and its contents are removed when main returns, after
    // runSoak has finished with it.
    QTemporaryDir temporary;
    settings.home = parser.isSet(home) ? QDir(parser.value(home)).absolutePath() : temporary.path();

    const SoakResult r = runSoak(settings);
    std::printf("\nsessions %lld (%s)\nframes sent %lld, received %lld\n", r.sessions, qPrintable(r.sessionKinds),
                r.commands, r.answers);
    std::printf("resident memory: start %lld kB, after 60 s %lld kB, end %lld kB\n", r.rssStartKb, r.rssLoadedKb,
                r.rssEndKb);
    std::printf("slots occupied after every phone left: %d (%s)\n", r.occupiedSlots, qPrintable(r.clientsPanel));
    std::printf("ACTIVCONNECT rows after every phone left: %d; sentinel rows: %d\n", r.activeConnections,
                r.sentinelRows);
    // lost is printed minus in file, so a negative value means the file has more lines than were
    // printed.
    std::printf("work-report lines printed %lld, in the dated file %lld, lost %lld\n", r.reportLinesPrinted,
                r.reportLinesInFile, r.reportLinesPrinted - r.reportLinesInFile);
    std::printf("server exit code after SIGTERM: %d\n", r.exitCode);
    std::printf("gfix -v -full: exit %d, output: %s\n", r.validationExit,
                r.validation.isEmpty() ? "(none)" : qPrintable(r.validation));
    for (const QString& note : r.notes)
        std::printf("note: %s\n", qPrintable(note));
    // A slot, row or validation figure that was never measured stays -1 and so fails its
    // comparison here.
    const bool clean = r.occupiedSlots == 0 && r.activeConnections == 0 && r.sentinelRows == 0 &&
                       r.reportLinesPrinted == r.reportLinesInFile && r.exitCode == 0 && r.validationExit == 0 &&
                       r.validation.isEmpty();
    std::printf("%s\n", clean ? "soak: clean" : "soak: NOT clean");
    // Exit code 0 when clean and 1 otherwise; bad arguments gave 2 above.
    return clean ? 0 : 1;
}
