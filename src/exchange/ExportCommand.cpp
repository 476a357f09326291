/*
 * Runs one spreadsheet export from the command line: it checks the arguments, opens the program
 * folder's database, hands the chosen member to exportMember with no selection, and prints a row
 * count or one error line. Usage problems exit 2 after the problem and the full usage text; a
 * missing folder, a missing database or a failed export exits 1. While the export runs,
 * printedProgress reports on stderr every thousand rows.
 */
#include "exchange/ExportCommand.h"

#include "exchange/SpreadsheetExports.h"
#include "platform/Language.h"
#include "platform/ProgramFolder.h"
#include "store/DataModule.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace pelmora::exchange {

namespace {

void printLine(std::FILE* stream, QString text)
{
    // Line breaks become spaces, so a multi-line message such as an open error stays one stderr
    // line.
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

int usageError(const QString& problem)
{
    printLine(stderr, problem);
    std::fprintf(stderr, "%s", exportUsage().toLocal8Bit().constData());
    return 2;
}

const QStringList kFormats{QStringLiteral("ods"), QStringLiteral("xlsx"), QStringLiteral("xls"),
                           QStringLiteral("csv")};

// Progress of a long export, a line at every thousand rows.
Progress printedProgress()
{
    // `next` is the next thousand to report. A table under 1000 rows prints nothing. After a
    // report at done = 2250, next becomes 3000, so a block that jumps past several thousands
    // prints only once.
    return [next = 1000](int done, int total) mutable {
        if (total < 1000 || done < next)
            return;
        printLine(stderr, tr2(QStringLiteral("%1 of %2 rows"), QStringLiteral("%1 из %2 строк"))
                              .arg(done)
                              .arg(total));
        next = (done / 1000 + 1) * 1000;
    };
}

}  // namespace

QString exportUsage()
{
    return QStringLiteral(
        "Usage: pelmora --export clients|journal|messages FILE [--home DIR]\n"
        "Writes the client accounts, the comment journal or the personal messages of the\n"
        "program folder's database to FILE as a spreadsheet; the format follows FILE's\n"
        "extension: .ods, .xlsx, .xls or .csv (UTF-8). Needs LibreOffice Calc, which is\n"
        "started without a window for the export ($PELMORA_SOFFICE names another soffice).\n"
        "The database must not be open in another running program.\n");
}

int runExport(const QStringList& arguments, Spreadsheet& office)
{
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fprintf(stdout, "%s", exportUsage().toLocal8Bit().constData());
        return 0;
    }
    const int homeAt = arguments.indexOf(QStringLiteral("--home"));
    // A --home with nothing after it is refused before initProgramFolder takes the option and its
    // folder out of the list.
    if (homeAt >= 0 && homeAt + 1 >= arguments.size())
        return usageError(QStringLiteral("--home needs a folder"));
    const QStringList args = initProgramFolder(arguments);

    const int at = args.indexOf(QStringLiteral("--export"));
    // After --home is taken out, the list must be exactly "--export MEMBER FILE" with --export
    // first; any extra argument is named in the message as the fourth one.
    if (at < 0 || args.size() != at + 3 || at != 0)
        return usageError(args.size() > 3 ? QStringLiteral("Unexpected argument: ") + args.value(3)
                                          : QStringLiteral("--export needs a member and a file"));
    const QString what = args[1];
    ExportMember member;
    if (what == QLatin1String("clients"))
        member = ExportMember::Clients;
    else if (what == QLatin1String("journal"))
        member = ExportMember::Journal;
    else if (what == QLatin1String("messages"))
        member = ExportMember::Messages;
    else
        return usageError(QStringLiteral("Unknown member: ") + what);

    const QFileInfo file(args[2]);
    if (!kFormats.contains(file.suffix().toLower()))
        return usageError(QStringLiteral("Unknown file type: ") + args[2]
                          + QStringLiteral(" (use .ods, .xlsx, .xls or .csv)"));
    // A missing target folder is a failure (exit 1), not a usage error, and is caught before the
    // database is opened or the office started.
    if (!file.absoluteDir().exists()) {
        printLine(stderr, tr2(QStringLiteral("The folder %1 does not exist."),
                              QStringLiteral("Папка %1 не существует."))
                              .arg(QDir::toNativeSeparators(file.absolutePath())));
        return 1;
    }

    Settings settings;
    settings.load(Settings::iniPath());
    if (settings.database.isEmpty() && !QFileInfo::exists(programPath(QStringLiteral("DEMO.GDB")))) {
        printLine(stderr, tr2(QStringLiteral("There is no database %1."),
                              QStringLiteral("Нет базы данных %1."))
                              .arg(QDir::toNativeSeparators(programPath(QStringLiteral("DEMO.GDB")))));
        return 1;
    }
    TDANI data;
    // openDatabase returns the failure text, or nothing on success; lastOpenError adds the
    // driver's detail.
    if (const auto failure = data.openDatabase(settings, QStringLiteral("TABLEMAIN"))) {
        printLine(stderr, *failure + QLatin1Char(' ') + data.lastOpenError());
        return 1;
    }

    const QString path = file.absoluteFilePath();
    // The empty condition exports every row of the journal or messages; the database is
    // disconnected right after, whatever the result.
    const ExportResult result = exportMember(member, office, data, {}, printedProgress(), path);
    data.disconnectDatabase();
    if (!result.ok()) {
        printLine(stderr, result.error);
        return 1;
    }
    // The accounts carry their passwords: the file is for its owner only.
    if (member == ExportMember::Clients)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    printLine(stdout, tr2(QStringLiteral("%1 rows written to %2"), QStringLiteral("%1 строк записано в %2"))
                          .arg(result.rowsWritten)
                          .arg(QDir::toNativeSeparators(path)));
    return 0;
}

}  // namespace pelmora::exchange
