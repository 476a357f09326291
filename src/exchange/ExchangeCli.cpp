/*
 * Runs the three exchange verbs from the command line without windows. parse handles the help
 * flag, the --home folder, unknown options and the operand count. withDatabase then opens the
 * program folder's database for the verb's work and turns a thrown std::exception into one stderr
 * line and exit code 1. Each verb checks its table name against the database before the table is
 * touched. parse must run first: it sets the program folder through initProgramFolder, and
 * Database::open loads the settings and looks for DEMO.GDB through programPath.
 */
#include "exchange/ExchangeCli.h"

#include "exchange/ExampleFile.h"
#include "exchange/TreeOutline.h"
#include "platform/ProgramFolder.h"
#include "store/DataModule.h"
#include "store/Schema.h"
#include "store/Settings.h"

#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace pelmora::exchange {

namespace {

const QString kSave = QStringLiteral("--save-example");
const QString kLoad = QStringLiteral("--load-example");
const QString kExport = QStringLiteral("--export-tree");

void printLine(std::FILE* stream, QString text)
{
    // A CRLF or lone CR becomes LF, so a text of several lines prints as several terminal lines;
    // the flush after each line keeps progress visible and keeps stdout and stderr lines in the
    // order they were written.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

QString usage(const QString& verb)
{
    if (verb == kSave)
        return QStringLiteral("usage: pelmora --save-example TABLE FILE [--home DIR]\n"
                              "  writes the example file of the menu table TABLE to FILE");
    if (verb == kLoad)
        return QStringLiteral("usage: pelmora --load-example FILE [--home DIR]\n"
                              "  creates a menu table from the example FILE and prints the copy log;\n"
                              "  exits 1 when the log marks an error");
    return QStringLiteral("usage: pelmora --export-tree TABLE FILE [--home DIR]\n"
                          "  writes the tree of the menu table TABLE to FILE: tab-indented text for\n"
                          "  .txt and .xls, a page for .html");
}

// The operands of `verb` after --home is taken out, or the exit code when
// the command line asks for help or is wrong.
struct Parsed {
    QStringList operands;
    std::optional<int> exitCode;
};

Parsed parse(const QStringList& args, const QString& verb, int operandCount)
{
    Parsed parsed;
    // Help anywhere in the arguments wins over every other check and exits 0.
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        printLine(stdout, usage(verb));
        parsed.exitCode = 0;
        return parsed;
    }
    // A trailing --home with no folder after it is refused here, before initProgramFolder would
    // have to take it out.
    if (!args.isEmpty() && args.last() == QStringLiteral("--home")) {
        printLine(stderr, QStringLiteral("--home needs a folder"));
        printLine(stderr, usage(verb));
        parsed.exitCode = 2;
        return parsed;
    }
    QStringList rest = initProgramFolder(args);
    // Only the first occurrence of the verb is removed; a repeated verb stays in `rest` and is
    // reported below as an unknown option.
    rest.removeOne(verb);
    for (const QString& argument : rest) {
        // A lone "-" is not an option and counts as an operand.
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            printLine(stderr, QStringLiteral("unknown option: ") + argument);
            printLine(stderr, usage(verb));
            parsed.exitCode = 2;
            return parsed;
        }
    }
    // The operand count must match exactly; too few and too many both print only the usage and
    // exit 2.
    if (rest.size() != operandCount) {
        printLine(stderr, usage(verb));
        parsed.exitCode = 2;
        return parsed;
    }
    parsed.operands = rest;
    return parsed;
}

// The database of the program folder, opened for one command.
class Database {
public:
    // False (with the line on stderr) when there is no database or it
    // cannot be opened, e.g. while a running program holds it.
    bool open()
    {
        Settings settings;
        settings.load(Settings::iniPath());
        // With no database in the settings, the DEMO.GDB of the program folder is the one used, so
        // its absence means there is nothing to open.
        if (settings.database.isEmpty() && !QFileInfo::exists(programPath(QStringLiteral("DEMO.GDB")))) {
            printLine(stderr, QStringLiteral("No database: ") + programPath(QStringLiteral("DEMO.GDB")));
            return false;
        }
        // openDatabase yields a value that tests true on failure; the detail from lastOpenError is
        // simplified to keep the report on one line.
        if (data_.openDatabase(settings, schema::kMainTable)) {
            printLine(stderr, QStringLiteral("Cannot open the database ") + TDANI::databaseName(settings) + QStringLiteral(": ")
                                  + data_.lastOpenError().simplified());
            return false;
        }
        return true;
    }
    ~Database() { data_.disconnectDatabase(); }
    TDANI& data() { return data_; }

    // True when `table` is a menu table of this database.
    bool hasTable(const QString& table)
    {
        // The main table has no entry to look up and is accepted by name.
        if (table == schema::kMainTable)
            return true;
        // runExportTree builds its query by appending the table name, so only a name that passes
        // this pattern check and is found in LIST_MAINTABLE reaches it.
        if (!schema::isValidMenuTableName(table))
            return false;
        return !data_.RIZNE
                    .select({QStringLiteral("SELECT LM_NAMETABLE FROM LIST_MAINTABLE"),
                             QStringLiteral("WHERE (LM_NAMETABLE = ?)")},
                            {table})
                    .isEmpty();
    }

private:
    TDANI data_;
};

// Runs `work` on the opened database; a database error is one line on
// stderr and exit code 1.
template <typename Work>
int withDatabase(Work work)
{
    // The destructor disconnects the database on every return path, including the one through the
    // catch.
    Database database;
    if (!database.open())
        return 1;
    try {
        return work(database);
    } catch (const std::exception& error) {
        printLine(stderr, QString::fromUtf8(error.what()).simplified());
        return 1;
    }
}

int noTable(const QString& table)
{
    printLine(stderr, QStringLiteral("No menu table named ") + table);
    return 1;
}

}  // namespace

int runSaveExample(const QStringList& args)
{
    const Parsed parsed = parse(args, kSave, 2);
    if (parsed.exitCode)
        return *parsed.exitCode;
    const QString table = parsed.operands.at(0);
    const QString path = parsed.operands.at(1);
    return withDatabase([&](Database& database) {
        if (!database.hasTable(table))
            return noTable(table);
        // saveExample also reports a table with no rows as an error, so an empty table exits 1.
        if (const auto error = saveExample(database.data().RIZNE, table, path)) {
            printLine(stderr, path + QStringLiteral(": ") + *error);
            return 1;
        }
        return 0;
    });
}

int runLoadExample(const QStringList& args)
{
    const Parsed parsed = parse(args, kLoad, 1);
    if (parsed.exitCode)
        return *parsed.exitCode;
    // The path is made absolute here, after the program folder is set and before the database is
    // opened.
    const QString path = QFileInfo(parsed.operands.at(0)).absoluteFilePath();
    return withDatabase([&](Database& database) {
        CopyLog log;
        // Each log line is printed as it is added, so a long load shows its progress instead of
        // one block at the end.
        log.onLine = [](const QString& line) { printLine(stdout, line); };
        const QString table = createFromExample(database.data(), path, log);
        // The exit code follows the log's error mark, not the returned name: a table can be
        // created and still exit 1.
        if (log.error()) {
            printLine(stderr, table.isEmpty() ? QStringLiteral("No table was created; the copy log marks an error")
                                              : QStringLiteral("Table ") + table
                                                    + QStringLiteral(" was created; the copy log marks an error"));
            return 1;
        }
        return 0;
    });
}

int runExportTree(const QStringList& args)
{
    const Parsed parsed = parse(args, kExport, 2);
    if (parsed.exitCode)
        return *parsed.exitCode;
    const QString table = parsed.operands.at(0);
    const QString path = parsed.operands.at(1);
    const QString suffix = QFileInfo(path).suffix().toLower();
    // The suffix is checked case-insensitively before the database is opened, so a bad file name
    // exits 2 without touching the database.
    if (suffix != QLatin1String("txt") && suffix != QLatin1String("xls") && suffix != QLatin1String("html")) {
        printLine(stderr, QStringLiteral("FILE must end in .txt, .xls or .html: ") + path);
        printLine(stderr, usage(kExport));
        return 2;
    }
    return withDatabase([&](Database& database) {
        if (!database.hasTable(table))
            return noTable(table);
        Runner& runner = database.data().RIZNE;
        std::optional<QString> error;
        if (suffix == QLatin1String("html")) {
            error = writeLines(path, treeHtmlLines(runner, table, {}));
        } else {
            const Outline outline = loadOutline(outlineLines(
                runner.select({QStringLiteral("SELECT * FROM ") + table, QStringLiteral("ORDER BY TM_X")})));
            // Rows that do not nest still produce a file; the warning is the only sign and the
            // exit code stays 0.
            if (!outline.nested)
                printLine(stderr, QStringLiteral("The rows of ") + table
                                      + QStringLiteral(" do not nest as a tree; written as a flat list"));
            error = writeBytes(path, tabIndentedText(outline));
        }
        if (error) {
            printLine(stderr, path + QStringLiteral(": ") + *error);
            return 1;
        }
        return 0;
    });
}

bool isExchangeCommand(const QStringList& args)
{
    // A verb is recognised at any position in the argument list.
    return args.contains(kSave) || args.contains(kLoad) || args.contains(kExport);
}

int runExchangeCommand(const QStringList& args)
{
    // When several verbs are given, save is chosen over load and load over export.
    if (args.contains(kSave))
        return runSaveExample(args);
    if (args.contains(kLoad))
        return runLoadExample(args);
    return runExportTree(args);
}

}  // namespace pelmora::exchange
