/*
 * Runs the two command-line verbs that carry a menu table to a spreadsheet file and back, with no
 * window. Each verb first answers --help, then checks its arguments through verbArguments, then
 * opens the database named by the program folder's settings through openData and confirms the
 * table with tableListed. The export reads the table and releases the database before it lays out
 * the two sheets and saves. The import reads the hidden sheet before it opens the database, then
 * prints the copy log that readBack returns. Messages go to stderr and results to stdout, one line
 * each, with exit codes 0, 1 and 2.
 */
#include "exchange/TableCommand.h"

#include "exchange/TableRoundTrip.h"
#include "platform/Language.h"
#include "platform/ProgramFolder.h"
#include "platform/Spreadsheet.h"
#include "store/DataModule.h"
#include "store/Schema.h"
#include "store/Settings.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace pelmora::exchange {

namespace {

// Joins a message into one line (CRLF, then any remaining LF, become spaces) and flushes at once,
// so each line is out before the next step runs even when stdout and stderr go to different
// places.
void printLine(std::FILE* stream, QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

// Prints the problem, then the whole usage text, on stderr; the returned 2 is the exit code for a
// bad argument.
int usageError(const QString& problem, const QString& usage)
{
    printLine(stderr, problem);
    std::fprintf(stderr, "%s", usage.toLocal8Bit().constData());
    return 2;
}

// Accepted file suffixes, compared in lower case, so FILE.XLSX passes as well.
const QStringList kFormats{QStringLiteral("ods"), QStringLiteral("fods"), QStringLiteral("xlsx")};

// Progress of a long run on stderr, a line at every thousand rows.
RowProgress printedProgress()
{
    // `next` is the next thousand to report. A table under 1000 rows prints nothing. For 2500 rows
    // the calls at 1000 and 2000 print and the one at 2500 does not. A jump from 999 to 1500
    // prints 1500 and sets next to 2000, so no thousand is printed twice.
    return [next = 1000](int done, int total) mutable {
        if (total < 1000 || done < next)
            return;
        printLine(stderr, tr2(QStringLiteral("%1 of %2 rows"), QStringLiteral("%1 из %2 строк")).arg(done).arg(total));
        next = (done / 1000 + 1) * 1000;
    };
}

// The arguments after the program folder was taken from them; nothing after
// a usage error was printed (`code` set).
std::optional<QStringList> verbArguments(const QStringList& arguments, const QString& verb, int count,
                                         const QString& usage, int& code)
{
    // --home must be followed by its folder before initProgramFolder takes the pair out of the
    // list; a trailing --home is a usage error.
    const int homeAt = arguments.indexOf(QStringLiteral("--home"));
    if (homeAt >= 0 && homeAt + 1 >= arguments.size()) {
        code = usageError(QStringLiteral("--home needs a folder"), usage);
        return std::nullopt;
    }
    const QStringList args = initProgramFolder(arguments);
    // The verb must come first and be followed by exactly `count` arguments. For too many, the
    // first extra one is named; otherwise the message says how many are needed, and this also
    // covers a verb that is not first.
    if (args.value(0) != verb || args.size() != count + 1) {
        code = usageError(args.size() > count + 1 ? QStringLiteral("Unexpected argument: ") + args.value(count + 1)
                                                  : verb + QStringLiteral(" needs ") + QString::number(count)
                                                        + QStringLiteral(" argument(s)"),
                          usage);
        return std::nullopt;
    }
    // Drops the verb, leaving only its arguments.
    return args.mid(1);
}

// Opens the database of the program folder; one line on stderr when it
// cannot.
bool openData(TDANI& data, Settings& settings)
{
    settings.load(Settings::iniPath());
    // When the settings name no database and the program folder holds no DEMO.GDB, there is
    // nothing to open; the message gives that file's full native path.
    if (settings.database.isEmpty() && !QFileInfo::exists(programPath(QStringLiteral("DEMO.GDB")))) {
        printLine(stderr, tr2(QStringLiteral("There is no database %1."), QStringLiteral("Нет базы данных %1."))
                              .arg(QDir::toNativeSeparators(programPath(QStringLiteral("DEMO.GDB")))));
        return false;
    }
    // openDatabase yields a message only on failure; the connection's last error is appended to
    // it.
    if (const auto failure = data.openDatabase(settings, QStringLiteral("TABLEMAIN"))) {
        printLine(stderr, *failure + QLatin1Char(' ') + data.lastOpenError());
        return false;
    }
    return true;
}

bool tableListed(TDANI& data, const QString& table)
{
    // TABLEMAIN is accepted without a lookup; any other table must be named in LIST_MAINTABLE.
    if (table == QLatin1String("TABLEMAIN"))
        return true;
    return !data.RIZNE
                .select({QStringLiteral("SELECT LM_NAMETABLE FROM LIST_MAINTABLE"),
                         QStringLiteral("WHERE (LM_NAMETABLE = ?)")},
                        {table})
                .isEmpty();
}

}  // namespace

QString exportTableUsage()
{
    return QStringLiteral(
        "Usage: pelmora --export-table TABLE FILE [--home DIR]\n"
        "Lays the menu table TABLE out in FILE (.ods, .fods or .xlsx) as the console's virtual\n"
        "Excel file does: editable cells unlocked, the sheet protected. The exported rows are\n"
        "kept in a hidden, protected sheet of the file for --import-table. Needs LibreOffice Calc.\n");
}

QString importTableUsage()
{
    return QStringLiteral(
        "Usage: pelmora --import-table FILE [--home DIR]\n"
        "Reads a file written by --export-table back into its menu table: only the rows the\n"
        "sheet changed are written, and only where the table still holds what was exported.\n"
        "Prints the copy log; exit 1 when a row failed or was skipped. Needs LibreOffice Calc.\n");
}

int runExportTable(const QStringList& arguments, Spreadsheet& office)
{
    const QString usage = exportTableUsage();
    // --help or -h anywhere among the arguments wins over every other check.
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fprintf(stdout, "%s", usage.toLocal8Bit().constData());
        return 0;
    }
    int code = 0;
    const auto args = verbArguments(arguments, QStringLiteral("--export-table"), 2, usage, code);
    if (!args)
        return code;
    const QString table = args->at(0);
    // The name is checked before it can reach any SQL text. The suffix and folder checks follow,
    // and all three run before the database is opened.
    if (!schema::isValidMenuTableName(table))
        return usageError(QStringLiteral("Not a menu table name: ") + table, usage);
    const QFileInfo file(args->at(1));
    if (!kFormats.contains(file.suffix().toLower()))
        return usageError(QStringLiteral("Unknown file type: ") + args->at(1)
                              + QStringLiteral(" (use .ods, .fods or .xlsx)"),
                          usage);
    if (!file.absoluteDir().exists()) {
        printLine(stderr, tr2(QStringLiteral("The folder %1 does not exist."), QStringLiteral("Папка %1 не существует."))
                              .arg(QDir::toNativeSeparators(file.absolutePath())));
        return 1;
    }

    TDANI data;
    Settings settings;
    if (!openData(data, settings))
        return 1;
    int rows = 0;
    try {
        if (!tableListed(data, table)) {
            printLine(stderr, tr2(QStringLiteral("There is no menu table %1."), QStringLiteral("Нет таблицы меню %1."))
                                  .arg(table));
            data.disconnectDatabase();
            return 1;
        }
        // An empty condition reads every row. The database is released right after, so it is not
        // held while the spreadsheet program lays out the sheets.
        const TableSnapshot snapshot = readTable(data, table, {});
        data.disconnectDatabase();
        // Kept for the closing line, because the snapshot goes out of scope inside the try.
        rows = static_cast<int>(snapshot.rows.size());
        std::unique_ptr<Workbook> book = office.newWorkbook();
        // Any failure while writing or saving closes the unsaved workbook before the error travels
        // on to the outer handlers.
        try {
            writeTableSheet(*book, snapshot, settings.sheetPassword, printedProgress());
            writeSnapshotSheet(*book, snapshot, settings.sheetPassword);
            book->saveAs(file.absoluteFilePath());
        } catch (...) {
            book->close();
            throw;
        }
        book->close();
    } catch (const SpreadsheetError& e) {
        printLine(stderr, e.text());
        return 1;
    } catch (const std::exception& e) {
        data.disconnectDatabase();
        printLine(stderr, QString::fromUtf8(e.what()));
        return 1;
    }
    printLine(stdout, tr2(QStringLiteral("%1 rows of %2 written to %3"), QStringLiteral("%1 строк таблицы %2 записано в %3"))
                          .arg(rows)
                          .arg(table, QDir::toNativeSeparators(file.absoluteFilePath())));
    return 0;
}

int runImportTable(const QStringList& arguments, Spreadsheet& office)
{
    const QString usage = importTableUsage();
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fprintf(stdout, "%s", usage.toLocal8Bit().constData());
        return 0;
    }
    int code = 0;
    const auto args = verbArguments(arguments, QStringLiteral("--import-table"), 1, usage, code);
    if (!args)
        return code;
    // The path is made absolute before it is handed to openWorkbook.
    const QString path = QFileInfo(args->at(0)).absoluteFilePath();

    std::unique_ptr<Workbook> book;
    TableSnapshot snapshot;
    // The file is opened and its hidden sheet read before any database connection, so a file not
    // written by --export-table fails without one. The table name comes from that sheet, not from
    // the command line.
    try {
        book = office.openWorkbook(path);
        snapshot = readSnapshotSheet(*book);
    } catch (const SpreadsheetError& e) {
        if (book)
            book->close();
        printLine(stderr, e.text());
        return 1;
    }

    TDANI data;
    Settings settings;
    // From here on, the open workbook is closed on every way out.
    if (!openData(data, settings)) {
        book->close();
        return 1;
    }
    ReadBackResult result;
    try {
        if (!tableListed(data, snapshot.table)) {
            printLine(stderr, tr2(QStringLiteral("There is no menu table %1."), QStringLiteral("Нет таблицы меню %1."))
                                  .arg(snapshot.table));
            data.disconnectDatabase();
            book->close();
            return 1;
        }
        // readBack catches spreadsheet failures itself and marks result.readFailed, so the handler
        // below sees only other errors.
        result = readBack(*book, data, snapshot, printedProgress());
    } catch (const std::exception& e) {
        data.disconnectDatabase();
        book->close();
        printLine(stderr, QString::fromUtf8(e.what()));
        return 1;
    }
    data.disconnectDatabase();
    book->close();
    // The whole log is printed before any failure verdict, so the operator sees which rows were
    // written before the run ended with exit 1.
    for (const QString& line : result.log)
        printLine(stdout, line);
    if (result.readFailed) {
        printLine(stderr, readFailureText());
        return 1;
    }
    // Rows skipped or failed, as clean() decides, put the three counts on stderr and give exit 1.
    if (!result.clean()) {
        printLine(stderr, tr2(QStringLiteral("%1 rows written, %2 skipped, %3 failed."),
                              QStringLiteral("Записано строк: %1, пропущено: %2, с ошибкой: %3."))
                              .arg(result.written)
                              .arg(result.skipped)
                              .arg(result.failed));
        return 1;
    }
    return 0;
}

}  // namespace pelmora::exchange
