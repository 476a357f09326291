/*
 * Writes a menu table out as a ".simple" example file and builds a new menu table back from one.
 * An example is INI-style text encoded as CP1251 with CRLF line ends: a [MainSet] section with the
 * table name, description and row count, then one [NumberN] section per row. Export reads the rows
 * in TM_X order and appends each row's overflow text from TABLETEXT. Import runs in a fixed order:
 * read the bytes within the limits, run checkExample, drop marked tables of ended loads, pick a
 * free name, create the marked table, insert rows in batched transactions, check the tree, then
 * clear the mark. Every step reports to a CopyLog, and any failure after creation removes the
 * table again.
 */
#include "exchange/ExampleFile.h"

#include "exchange/TreeOutline.h"
#include "menu/MenuModel.h"
#include "platform/Cp1251.h"
#include "platform/DateTimeText.h"
#include "platform/Language.h"
#include "platform/ProfileFile.h"
#include "platform/ProgramFolder.h"
#include "platform/Tags.h"
#include "store/DataModule.h"
#include "store/Firebird.h"
#include "store/Schema.h"
#include "store/WriteUnit.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QLocale>
#include <cmath>

namespace pelmora::exchange {

namespace {

const QString kMainSet = QStringLiteral("MainSet");
const QString kSuffix = QStringLiteral(".simple");
// These marks are written for each CR and LF in PathOrDescription, so a multi-line value stays on
// one line of the file; readRow and checkExample turn them back into the characters.
const QString kCrMark = QStringLiteral("</r/r>");
const QString kLfMark = QStringLiteral("</w/w>");
// The longest index name the server takes; the longest derived one is
// "IND_TM_XMAIN_" + the table name.
constexpr int kMaxIdentifier = 31;
// usableName adds this 13-character prefix to the table name and compares the total with
// kMaxIdentifier, so a table name may have at most 31 - 13 = 18 characters.
const QString kLongestIndexPrefix = QStringLiteral("IND_TM_XMAIN_");
// createFromExample commits after every 500 inserted rows and commits the remainder once the loop
// ends.
constexpr int kRowsPerCommit = 500;

// Gives an empty string for SQL NULL, so a missing value is written as a bare "Key=" line.
QString text(const fb::ResultTable& table, int row, const char* column)
{
    const QVariant value = table.value(row, QLatin1String(column));
    return value.isNull() ? QString() : value.toString();
}

// Indents detail lines of the copy log by twelve spaces under their stamped heading.
QString twelve(const QString& text)
{
    return QStringLiteral("            ") + text;
}

}  // namespace

QString examplesFolder()
{
    return programPath(QStringLiteral("SIMPLE/"));
}

// Appends the suffix only when the name lacks it, in any letter case: "menu" becomes
// "menu.simple", while "Menu.SIMPLE" is kept as is.
QString exampleFileName(const QString& chosen)
{
    return chosen.endsWith(kSuffix, Qt::CaseInsensitive) ? chosen : chosen + kSuffix;
}

// The name is checked before it is pasted into the SELECT text, because a table name cannot be a
// parameter. Returns nullopt when the table has no rows, and saveExample turns that into its
// message.
std::optional<QByteArray> exampleFileBytes(Runner& runner, const QString& table)
{
    if (!schema::isValidMenuTableName(table))
        throw std::invalid_argument("not a valid menu table name: " + table.toStdString());
    const fb::ResultTable rows =
        runner.select({QStringLiteral("SELECT * FROM ") + table, QStringLiteral("ORDER BY TM_X")});
    if (rows.isEmpty())
        return std::nullopt;
    const fb::ResultTable chunks = runner.select(
        {QStringLiteral("SELECT TT_NMAIN, TT_TEXT FROM TABLETEXT"), QStringLiteral("WHERE (TT_NAMETABLE = ?)"),
         QStringLiteral("ORDER BY TT_NMAIN, TT_NP")},
        {table});
    QHash<int, QString> overflow;
    for (const auto& chunk : chunks.rows)
        overflow[chunk.at(0).toInt()] += chunk.at(1).toString();

    const QString blankLine = QStringLiteral("  ");
    // TableDescription is the TM_NAME of the first row in TM_X order. NumberPosition is the row
    // count, and the sections below are numbered 1..count in that order, whatever the TM_X values
    // are.
    QStringList lines{QStringLiteral("[MainSet]"), QStringLiteral("NameTable=") + table,
                      QStringLiteral("TableDescription=") + text(rows, 0, "TM_NAME"),
                      QStringLiteral("NumberPosition=") + QString::number(rows.size()), blankLine};
    for (int row = 0; row < rows.size(); ++row) {
        const int x = rows.value(row, QStringLiteral("TM_X")).toInt();
        // The full text is TM_PATH followed by any overflow chunks. A row with no chunks gets an
        // empty string from value(), so only TM_PATH is written.
        QString full = text(rows, row, "TM_PATH") + overflow.value(x);
        full.replace(QChar(13), kCrMark);
        full.replace(QChar(10), kLfMark);
        lines << QStringLiteral("[Number%1]").arg(row + 1) << QStringLiteral("X=") + text(rows, row, "TM_X")
              << QStringLiteral("Y=") + text(rows, row, "TM_Y")
              << QStringLiteral("Xmain=") + text(rows, row, "TM_XMAIN")
              << QStringLiteral("Status=") + text(rows, row, "TM_STATUS")
              << QStringLiteral("Name=") + text(rows, row, "TM_NAME") << QStringLiteral("PathOrDescription=") + full
              << QStringLiteral("Number=") + text(rows, row, "TM_KIL")
              << QStringLiteral("Price=") + decimalText(rows.value(row, QStringLiteral("TM_CINA")))
              << QStringLiteral("Currency=") + text(rows, row, "TM_VALUTA") << blankLine;
    }
    // Every line, including the last, ends with CRLF before the whole text is encoded as CP1251.
    QString content;
    for (const QString& line : lines)
        content += line + QStringLiteral("\r\n");
    return cp1251::encode(content);
}

// Returns the bilingual message when there is nothing to write; otherwise it passes on whatever
// writeBytes returns for the path.
std::optional<QString> saveExample(Runner& runner, const QString& table, const QString& path)
{
    const std::optional<QByteArray> bytes = exampleFileBytes(runner, table);
    if (!bytes)
        return tr2(QStringLiteral("The table is empty, or select a common table"),
                   QStringLiteral("Таблица пустая или выберите общую таблицу"));
    return writeBytes(path, *bytes);
}

// Only readable regular files matching *.simple are listed, sorted by name. anyFile reports
// whether any such file exists, even when none of them has a NameTable and the list comes back
// empty.
QStringList exampleEntries(const QString& folder, bool* anyFile)
{
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.simple")}, QDir::Files | QDir::Readable, QDir::Name);
    if (anyFile)
        *anyFile = !files.isEmpty();
    QStringList entries;
    for (const QFileInfo& file : files) {
        const ProfileSnapshot example = ProfileSnapshot::fromFile(file.absoluteFilePath());
        const QString name = example.readString(kMainSet, QStringLiteral("NameTable"));
        if (name.isEmpty())
            continue;
        // Each entry has the form "[CAFE] description <~/full/path/cafe.simple~>".
        // exampleEntryPath later takes the path back from between the <~ and ~> marks.
        entries << QLatin1Char('[') + name + QStringLiteral("] ")
                       + example.readString(kMainSet, QStringLiteral("TableDescription")) + QStringLiteral(" <~")
                       + file.absoluteFilePath() + QStringLiteral("~>");
    }
    return entries;
}

QString exampleEntryPath(const QString& entry)
{
    return ExtractTag(entry, u"<~", u"~>");
}

void CopyLog::stamped(const QString& text)
{
    plain(datetime::nowText() + text);
}

void CopyLog::plain(const QString& text)
{
    if (head_.size() < kKeptLines / 2) {
        head_ << text;
    } else {
        tail_ << text;
        if (tail_.size() > kKeptLines / 2) {
            tail_.removeFirst();
            ++leftOut_;
        }
    }
    if (onLine)
        onLine(text);
}

// When lines were dropped, one note giving their count sits between the head and the tail, so a
// reader sees where the gap is.
QStringList CopyLog::lines() const
{
    QStringList all = head_;
    if (leftOut_ > 0)
        all << tr2(QStringLiteral("\u2026 %1 lines of the copy log are left out here \u2026"),
                   QStringLiteral("\u2026 %1 строк журнала копирования здесь пропущено \u2026"))
                   .arg(leftOut_);
    return all + tail_;
}

void CopyLog::separator()
{
    // The separator goes through plain, so it counts against the kept-line limit like any other
    // line.
    plain(QString(61, QLatin1Char('*')));
}

// With an error, the error sentence comes first and a CR separates it from the question.
QString offerLogQuestion(bool error)
{
    const QString view = tr2(QStringLiteral("View the report to copy data from an example ?"),
                             QStringLiteral("Открыть отчет копирования данных из примера ?"));
    if (!error)
        return view;
    return tr2(QStringLiteral("An error occurred copying data."), QStringLiteral("Произошла ошибка копирования данных."))
        + QChar(13) + view;
}

namespace {

// One row of an example as it goes into the table.
struct ExampleRow {
    int x = 0;
    int y = 0;
    int xmain = 0;
    QString status;
    QString name;
    // text is kept only so the log can report its length when the text was split into chunks.
    QString text;       // the full text, "null" when there is none
    QVariant path;      // TM_PATH, NULL for "null"
    // These are the overflow pieces from splitFullText. insertRow stores each one as a TABLETEXT
    // row keyed by the table name and x.
    QStringList chunks;
    // number, price and currency stay null QVariants when the file gives no value, and they are
    // written as SQL NULL.
    QVariant number;
    QVariant price;
    QVariant currency;
};

// Reads the values of section "Number" i; a Number or Price that is no
// number gives the error text.
std::optional<QString> readRow(const ProfileSnapshot& file, const QString& section, ExampleRow& row)
{
    row.name = file.readWholeString(section, QStringLiteral("Name"));
    if (row.name.isEmpty())
        row.name = QStringLiteral("none");
    QString full = file.readWholeString(section, QStringLiteral("PathOrDescription"), QStringLiteral("null"));
    full.replace(kCrMark, QString(QChar(13)));
    full.replace(kLfMark, QString(QChar(10)));
    full.remove(QLatin1Char('\'')).remove(QLatin1Char('"'));
    if (full.isEmpty())
        full = QStringLiteral("null");
    row.text = full;
    const menu::StoredText stored = menu::splitFullText(full);
    // A path that splits out as the literal "null" is stored as SQL NULL rather than as the four
    // letters.
    row.path = stored.path == QLatin1String("null") ? QVariant() : stored.pathValue();
    row.chunks = stored.chunks;

    const QString number = file.readWholeString(section, QStringLiteral("Number"));
    if (!number.isEmpty()) {
        bool ok = false;
        const int value = number.toInt(&ok);
        if (!ok)
            return QStringLiteral("Number=") + number;
        row.number = value;
    }
    QString price = file.readWholeString(section, QStringLiteral("Price"));
    if (!price.isEmpty()) {
        price.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double value = QLocale::c().toDouble(price, &ok);
        if (!ok || !std::isfinite(value))
            return QStringLiteral("Price=") + price;
        row.price = value;
    }
    const QString currency = file.readWholeString(section, QStringLiteral("Currency"));
    if (!currency.isEmpty() && currency != QLatin1String("null"))
        row.currency = currency;
    return std::nullopt;
}

// Used only for the logged SQL text. Single quotes are doubled, so O'Neil becomes 'O''Neil', and a
// null value gives the bare word null.
QString literal(const QVariant& value)
{
    if (value.isNull())
        return QStringLiteral("null");
    return QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// A decimal comma becomes a point, so the logged price reads as an SQL number, for example 12.5.
QString number(const QVariant& value)
{
    return value.isNull() ? QStringLiteral("null") : decimalText(value).replace(QLatin1Char(','), QLatin1Char('.'));
}

// The insert as the log shows it, the values written in.
QString insertText(const QString& table, const ExampleRow& row)
{
    return QStringList{QStringLiteral("INSERT INTO ") + table,
                       QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA)"),
                       QStringLiteral("VALUES (%1,").arg(row.x),
                       QStringLiteral("      %1, ").arg(row.y),
                       QStringLiteral("      %1, ").arg(row.xmain),
                       QStringLiteral("      ") + literal(row.status) + QStringLiteral(", "),
                       QStringLiteral("      ") + literal(row.name) + QStringLiteral(", "),
                       QStringLiteral("      ") + literal(row.path) + QStringLiteral(", "),
                       QStringLiteral("      ") + number(row.number) + QStringLiteral(", "),
                       QStringLiteral("      ") + number(row.price) + QStringLiteral(", "),
                       QStringLiteral("      ") + literal(row.currency) + QStringLiteral(")")}
        .join(QStringLiteral("\r\n"));
}

// The row's chunks and the row itself, in the open transaction of `runner`.
void insertRow(Runner& runner, const QString& table, const ExampleRow& row)
{
    using schema::SentinelTable;
    if (!row.chunks.isEmpty()) {
        // The schema's sentinel removal and insert for TABLETEXT are run before the chunk inserts,
        // and the removal runs again after the last chunk.
        runner.run(schema::sentinelRemoval(SentinelTable::TableText));
        runner.run(schema::sentinelInsert(SentinelTable::TableText));
        const QStringList insert = schema::realRowInsert(
            SentinelTable::TableText,
            {QStringLiteral("TT_NP"), QStringLiteral("TT_NMAIN"), QStringLiteral("TT_NAMETABLE"), QStringLiteral("TT_TEXT")});
        for (const QString& chunk : row.chunks)
            runner.run(insert, {row.x, table, chunk});
        runner.run(schema::sentinelRemoval(SentinelTable::TableText));
    }
    runner.run({QStringLiteral("INSERT INTO ") + table,
                QStringLiteral("(TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA)"),
                QStringLiteral("VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")},
               {row.x, row.y, row.xmain, row.status, row.name, row.path, row.number, row.price, row.currency});
}

// The name counts as taken if it is the main table's name, is listed in LIST_MAINTABLE, or belongs
// to any relation in RDB$RELATIONS, system relations included. The comparison is exact, so the
// caller upper-cases the name first.
bool tableTaken(Runner& runner, const QString& name)
{
    if (name == schema::kMainTable)
        return true;
    const fb::ResultTable listed = runner.select(
        {QStringLiteral("SELECT LM_NAMETABLE FROM LIST_MAINTABLE"), QStringLiteral("WHERE (LM_NAMETABLE = ?)")}, {name});
    const fb::ResultTable relation = runner.select(
        {QStringLiteral("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS"), QStringLiteral("WHERE (RDB$RELATION_NAME = ?)")},
        {name});
    return !listed.isEmpty() || !relation.isEmpty();
}

// A name passes only if it is a valid menu table name, is not the main table, and has at most 18
// characters so that the longest derived index name still fits.
bool usableName(const QString& name)
{
    return schema::isValidMenuTableName(name) && name != schema::kMainTable
        && (kLongestIndexPrefix + name).size() <= kMaxIdentifier;
}

// Removes the list entry, the chunks and the table of a creation that
// failed, each on its own so that what exists goes.
void removeTable(Runner& runner, const QString& name, CopyLog& log)
{
    // Each drop runs on its own, and a failure is rolled back before the next drop is tried. The
    // two log lines below are written whether or not the drops succeeded.
    for (const schema::Statement& statement : schema::dropMenuTableStatements(name)) {
        try {
            runner.runOnce(statement.lines, statement.params);
        } catch (const fb::Error&) {
            runner.rollback();
        }
    }
    log.stamped(tr2(QStringLiteral(" Deletion of data about the table ["), QStringLiteral(" Удаления данных про таблицу ["))
                + name + QLatin1Char(']'));
    log.stamped(tr2(QStringLiteral(" Deletion table ["), QStringLiteral(" Удаления таблицы [")) + name + QLatin1Char(']'));
}

}  // namespace

QString unfinishedLoadRemovedText(const QString& name)
{
    return tr2(QStringLiteral(" An unfinished load from an example left the table [%1]: removed"),
               QStringLiteral(" Незавершенная загрузка из примера оставила таблицу [%1]: удалена"))
        .arg(name);
}

// The checks run in order: the path exists, it is a regular file, and its size is within the
// limit. Reading kMaxExampleFileBytes + 1 bytes lets a file that grew after the size check show up
// as over the limit. The line count counts '\n' bytes. why is written only on failure.
std::optional<QByteArray> readExampleBytes(const QString& path, QString* why)
{
    const QFileInfo info(path);
    QString reason;
    QByteArray bytes;
    if (!info.exists()) {
        reason = tr2(QStringLiteral("the file does not exist"), QStringLiteral("файл не существует"));
    } else if (!info.isFile()) {
        reason = tr2(QStringLiteral("not a regular file"), QStringLiteral("не обычный файл"));
    } else if (info.size() > kMaxExampleFileBytes) {
        reason = tr2(QStringLiteral("the file holds %1 bytes, more than %2"), QStringLiteral("файл содержит %1 байт, больше %2"))
                     .arg(info.size())
                     .arg(kMaxExampleFileBytes);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            reason = file.errorString();
        } else {
            // The file may have grown since it was looked at.
            bytes = file.read(kMaxExampleFileBytes + 1);
            const qsizetype lines = bytes.count('\n');
            if (bytes.size() > kMaxExampleFileBytes)
                reason = tr2(QStringLiteral("the file holds more than %1 bytes"),
                             QStringLiteral("файл содержит больше %1 байт"))
                             .arg(kMaxExampleFileBytes);
            else if (lines > kMaxExampleLines)
                reason = tr2(QStringLiteral("the file holds %1 lines, more than %2"),
                             QStringLiteral("файл содержит %1 строк, больше %2"))
                             .arg(lines)
                             .arg(kMaxExampleLines);
        }
    }
    if (!reason.isEmpty()) {
        if (why)
            *why = reason;
        return std::nullopt;
    }
    return bytes;
}

namespace {

// These keys are length-checked in every Number section. PathOrDescription is checked on its own,
// because its marks must be turned back first.
const QStringList& rowTextKeys()
{
    static const QStringList keys{QStringLiteral("Status"), QStringLiteral("Name"), QStringLiteral("Number"),
                                  QStringLiteral("Price"),  QStringLiteral("Currency")};
    return keys;
}

QString tooLong(const QString& section, const QString& key, qsizetype length)
{
    return tr2(QStringLiteral("[%1] %2 holds %3 characters, more than %4"),
               QStringLiteral("[%1] %2 содержит %3 символов, больше %4"))
        .arg(section, key)
        .arg(length)
        .arg(kMaxExampleText);
}

// The mark of a table whose load is under way, with the attachment that
// makes it. Written by this program only; no outside text is in it.
const QString kUnfinishedMark = QStringLiteral("Pelmora: unfinished example load, attachment ");

}  // namespace

// Returns the first refusal found, or nullopt. A NumberPosition of zero, a negative one or a
// missing one passes with no row checks, and createFromExample then inserts no rows.
std::optional<QString> checkExample(const ProfileSnapshot& file)
{
    for (const char* key : {"NameTable", "TableDescription"}) {
        const QString value = file.readWholeString(kMainSet, QLatin1String(key));
        if (value.size() > kMaxExampleText)
            return tooLong(kMainSet, QLatin1String(key), value.size());
    }
    const int count = file.readInteger(kMainSet, QStringLiteral("NumberPosition"), 0);
    if (count <= 0)
        return std::nullopt;
    // Every section is at least its header line: a count beyond the
    // sections there are is refused before any is looked up.
    const QStringList sections = file.sections();
    const auto missing = [count](int first) {
        return tr2(QStringLiteral("NumberPosition=%1, but the file has no section [Number%2]"),
                   QStringLiteral("NumberPosition=%1, но в файле нет раздела [Number%2]"))
            .arg(count)
            .arg(first);
    };
    // Counting the sections avoids a lookup loop over a huge NumberPosition. For example, with
    // NumberPosition=1000 and sections MainSet and Number1..Number3, the count is 4, so the search
    // finds Number4 missing and reports it.
    if (count > sections.size()) {
        int first = 1;
        while (file.hasSection(QStringLiteral("Number%1").arg(first)))
            ++first;
        return missing(first);
    }
    for (int i = 1; i <= count; ++i) {
        const QString section = QStringLiteral("Number%1").arg(i);
        if (!file.hasSection(section))
            return missing(i);
        const int x = file.readInteger(section, QStringLiteral("X"), 0);
        const int y = file.readInteger(section, QStringLiteral("Y"), 0);
        const int xmain = file.readInteger(section, QStringLiteral("Xmain"), 0);
        const auto outside = [&](const char* key, int value, int last) {
            return tr2(QStringLiteral("[%1] %2=%3 is outside 0 ... %4 (a table of %5 rows)"),
                       QStringLiteral("[%1] %2=%3 вне 0 ... %4 (таблица из %5 строк)"))
                .arg(section, QLatin1String(key))
                .arg(value)
                .arg(last)
                .arg(count);
        };
        // For a count of 3, X may be 0..3, Y may be 0..min(3, kMaxExampleDepth) and Xmain may be
        // 0..2. Zero X or Y passes here, but createFromExample stops the load at such a row.
        if (x < 0 || x > count)
            return outside("X", x, count);
        if (y < 0 || y > std::min(count, kMaxExampleDepth))
            return outside("Y", y, std::min(count, kMaxExampleDepth));
        if (xmain < 0 || xmain >= count)
            return outside("Xmain", xmain, count - 1);
        for (const QString& key : rowTextKeys()) {
            const QString value = file.readWholeString(section, key);
            if (value.size() > kMaxExampleText)
                return tooLong(section, key, value.size());
        }
        // Turning the marks back can only shorten the text, because each six-character mark
        // becomes one character. So the text is re-measured only when the raw length is over the
        // limit. A raw text 10 over the limit that holds two marks comes back exactly at the limit
        // and passes.
        QString text = file.readWholeString(section, QStringLiteral("PathOrDescription"));
        if (text.size() > kMaxExampleText) {
            // Line breaks are written as six characters each: the limit is
            // on the text as it is stored.
            text.replace(kCrMark, QString(QChar(13)));
            text.replace(kLfMark, QString(QChar(10)));
            if (text.size() > kMaxExampleText)
                return tooLong(section, QStringLiteral("PathOrDescription"), text.size());
        }
    }
    return std::nullopt;
}

// Tables whose description starts with the mark are dropped unless their recorded attachment is
// another live attachment. Tables marked by the current attachment are dropped, and so are marks
// whose id does not parse. Names that fail the menu-name check are skipped before they reach any
// statement. A database error propagates to the caller.
QStringList removeUnfinishedLoads(Runner& runner)
{
    const fb::ResultTable marked = runner.select(
        {QStringLiteral("SELECT TRIM(RDB$RELATION_NAME), CAST(RDB$DESCRIPTION AS VARCHAR(200))"),
         QStringLiteral("FROM RDB$RELATIONS"),
         QStringLiteral("WHERE (RDB$DESCRIPTION STARTING WITH '") + kUnfinishedMark + QStringLiteral("')")});
    if (marked.isEmpty())
        return {};
    const fb::ResultTable alive = runner.select(
        {QStringLiteral("SELECT MON$ATTACHMENT_ID, CURRENT_CONNECTION FROM MON$ATTACHMENTS")});
    QSet<qint64> others;
    for (const auto& row : alive.rows) {
        // CURRENT_CONNECTION equals the id only on this attachment's own row, so others ends up
        // holding every other attachment.
        if (row.at(0).toLongLong() != row.at(1).toLongLong())
            others.insert(row.at(0).toLongLong());
    }
    QStringList removed;
    for (const auto& row : marked.rows) {
        const QString name = row.at(0).toString();
        bool ok = false;
        // The owner id is the text after the prefix in the description, which is cast to
        // VARCHAR(200).
        const qint64 owner = row.at(1).toString().mid(kUnfinishedMark.size()).toLongLong(&ok);
        // A load of another program on the same database server goes on.
        if (!schema::isValidMenuTableName(name) || (ok && others.contains(owner)))
            continue;
        for (const schema::Statement& statement : schema::dropMenuTableStatements(name))
            runner.runOnce(statement.lines, statement.params);
        removed << name;
    }
    return removed;
}

// Returns the name of the table it created, which may carry a suffix, or an empty string on any
// failure. Each failure path marks the log as an error, and every path from table creation onward
// removes the table again on failure.
QString createFromExample(TDANI& data, const QString& path, CopyLog& log)
{
    Runner& runner = data.RIZNE;
    log.separator();
    log.stamped(tr2(QStringLiteral(" Trying to connect to the file ["), QStringLiteral(" Попытка подключения к файлу ["))
                + path + QLatin1Char(']'));
    QString unreadable;
    const std::optional<QByteArray> bytes = readExampleBytes(path, &unreadable);
    // An unreadable file gives an empty snapshot, so NameTable comes back empty. The failure below
    // then reports the reason from readExampleBytes in brackets.
    const ProfileSnapshot file = bytes ? ProfileSnapshot::fromBytes(*bytes) : ProfileSnapshot();
    QString name = file.readWholeString(kMainSet, QStringLiteral("NameTable"));
    if (name.isEmpty()) {
        log.stamped(tr2(QStringLiteral(" Trying to connect to the file failed. Maybe the file is invalid data format"),
                        QStringLiteral(" Попытка подключения к файлу не удачная. Возможно у файла неверен формат данных"))
                    + (unreadable.isEmpty() ? QString() : QStringLiteral(" (") + unreadable + QLatin1Char(')')));
        log.separator();
        log.markError();
        return QString();
    }
    log.stamped(tr2(QStringLiteral(" Trying to connect to file a successful"),
                    QStringLiteral(" Попытка подключения к файлу удачное")));
    log.separator();

    // Nothing is created from a file that names rows it does not hold,
    // places rows where no table of its size has them, or is too large.
    if (const std::optional<QString> refusal = checkExample(file)) {
        log.markError();
        log.stamped(tr2(QStringLiteral(" The example is refused: "), QStringLiteral(" Пример отклонен: ")) + *refusal);
        log.separator();
        return QString();
    }

    try {
        // This cleanup runs before the name is chosen, so a leftover table from an ended load is
        // already gone when tableTaken looks at the name.
        for (const QString& left : removeUnfinishedLoads(runner))
            log.stamped(unfinishedLoadRemovedText(left));
    } catch (const fb::Error& error) {
        runner.rollback();
        log.markError();
        log.stamped(tr2(QStringLiteral(" Error in creating a table from the sample."),
                        QStringLiteral(" Ошибка в создание таблицы из примера."))
                    + QLatin1Char(' ') + error.text());
        log.separator();
        return QString();
    }

    const auto tableFailed = [&log](const QString& reason) {
        log.markError();
        log.stamped(tr2(QStringLiteral(" Error in creating a table from the sample."),
                        QStringLiteral(" Ошибка в создание таблицы из примера."))
                    + (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason));
    };

    // A taken name gets "_" plus the epoch time rounded to the nearest second: 41 999 ms plus 500
    // is 42 499, and dividing by 1000 gives "_42". An invalid name skips the lookup and then fails
    // usableName.
    name = name.toUpper();
    try {
        if (schema::isValidMenuTableName(name) && tableTaken(runner, name))
            name += QLatin1Char('_') + QString::number((QDateTime::currentMSecsSinceEpoch() + 500) / 1000);
    } catch (const fb::Error& error) {
        tableFailed(error.text());
        log.separator();
        return QString();
    }
    // The suffix can push a name past 18 characters, so this check runs after the suffix is added.
    if (!usableName(name)) {
        log.markError();
        log.stamped(tr2(QStringLiteral(" The name of the table [%1] cannot be used: a letter first, then letters, "
                                       "digits and \"_\", at most %2 characters, not TABLEMAIN"),
                        QStringLiteral(" Имя таблицы [%1] нельзя использовать: сначала буква, затем буквы, "
                                       "цифры и \"_\", не больше %2 символов, не TABLEMAIN"))
                        .arg(name)
                        .arg(kMaxIdentifier - kLongestIndexPrefix.size()));
        log.separator();
        return QString();
    }

    // The list entry and the table (with its change trigger) are made
    // together: a failure leaves neither. Chunks left behind under this name
    // by an earlier table go.
    try {
        runWriteUnit(runner, [&] {
            // The mark with the attachment id is written in the same unit as the table. A load
            // that dies midway then leaves a table that a later run can tell apart from a load
            // still in progress on a live attachment.
            runner.run({QStringLiteral("DELETE FROM TABLETEXT"), QStringLiteral("WHERE (TT_NAMETABLE = ?)")}, {name});
            schema::listMenuTable(runner, name);
            schema::createMenuTable(runner, name);
            const fb::ResultTable attachment =
                runner.run({QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")});
            runner.run({QStringLiteral("COMMENT ON TABLE ") + name + QStringLiteral(" IS '") + kUnfinishedMark +
                        QString::number(attachment.rows.at(0).at(0).toLongLong()) + QLatin1Char('\'')});
        });
    } catch (const fb::Error& error) {
        tableFailed(error.text());
        log.separator();
        return QString();
    }
    log.stamped(tr2(QStringLiteral(" Creating an entry in the table table list <LIST_MAINTABLE> about creating the table again ["),
                    QStringLiteral(" Создание записи в таблице списка таблиц <LIST_MAINTABLE> про вновь создану таблицу ["))
                + name + QLatin1Char(']'));
    log.stamped(tr2(QStringLiteral(" Creating a table ["), QStringLiteral(" Создание таблицы [")) + name + QLatin1Char(']'));
    log.separator();

    // The count is read again here. Zero marks the log as an error, but the load goes on and the
    // empty table still faces the tree check.
    const int count = file.readInteger(kMainSet, QStringLiteral("NumberPosition"), 0);
    if (count == 0)
        log.markError();
    log.stamped(tr2(QStringLiteral(" reconciliation with the file number of the rows NumberPosition ="),
                    QStringLiteral(" сверка с файлом количества нужных строк NumberPosition ="))
                + QString::number(count));

    // The rows go in one transaction a few hundred at a time, each under a
    // savepoint: a row that fails takes back its own chunks and itself
    // only, and one commit (a synchronous write of the database) serves
    // many rows.
    int uncommitted = 0;
    try {
        for (int i = 1; i <= count; ++i) {
            const QString section = QStringLiteral("Number%1").arg(i);
            ExampleRow row;
            row.x = file.readInteger(section, QStringLiteral("X"), 0);
            row.y = file.readInteger(section, QStringLiteral("Y"), 0);
            row.xmain = file.readInteger(section, QStringLiteral("Xmain"), 0);
            row.status = file.readWholeString(section, QStringLiteral("Status"));
            log.stamped(tr2(QStringLiteral(" Initial data for copying the <%1> line :"),
                            QStringLiteral(" Начальные данные для копирования <%1> строки :"))
                            .arg(i));
            log.plain(twelve(QStringLiteral("X =")) + QString::number(row.x));
            log.plain(twelve(QStringLiteral("Y =")) + QString::number(row.y));
            log.plain(twelve(QStringLiteral("Xmain =")) + QString::number(row.xmain));
            log.plain(twelve(QStringLiteral("Status =")) + row.status);
            log.plain(twelve(tr2(QStringLiteral("Verification of conformity of data ..."),
                                 QStringLiteral("Проверка соответствия данных ..."))));
            QString failed;
            // A zero X or Y comes from the default of 0, as when the key is missing. Any of these
            // three faults stops the load at this row, and the rows already inserted are kept.
            if (row.x == 0)
                failed = tr2(QStringLiteral(" X does not match the right data"), QStringLiteral(" X не соответствует нужным данным"));
            else if (row.y == 0)
                failed = tr2(QStringLiteral(" Y does not match the right data"), QStringLiteral(" Y не соответствует нужным данным"));
            else if (row.status.isEmpty())
                failed = tr2(QStringLiteral(" Status does not match the right data"),
                             QStringLiteral(" Status не соответствует нужным данным"));
            if (!failed.isEmpty()) {
                log.stamped(failed);
                break;
            }
            log.plain(twelve(tr2(QStringLiteral("... verification of conformity of data was successful"),
                                 QStringLiteral("... проверка соответствия данных прошла успешно"))));
            log.separator();

            // A Number or Price that is no number is reported before any transaction is opened for
            // the row.
            const std::optional<QString> unreadable = readRow(file, section, row);
            if (!row.chunks.isEmpty())
                log.plain(twelve(tr2(QStringLiteral("Way or the description of more than 1000 characters (Length = %1) -  "
                                                    "is divided into rows and appends to the table [TABLETEXT]"),
                                     QStringLiteral("Путь или описание больше 1000 символов (Length = %1) - "
                                                    "разбиваю на строки и дописываю до таблицы [TABLETEXT]"))
                                     .arg(row.text.size())));
            QString error;
            if (unreadable) {
                error = tr2(QStringLiteral("not a number: "), QStringLiteral("не число: ")) + *unreadable;
            } else {
                // Read committed, so that a row run again after another
                // writer took its chunk numbers sees that writer's rows.
                if (!runner.inTransaction())
                    runner.begin(fb::TransactionKind::SharedWrite);
                try {
                    runWriteStep(runner, [&] { insertRow(runner, name, row); });
                } catch (const fb::Error& e) {
                    error = e.text();
                }
            }
            // A failing row ends the load. Its savepoint has taken back its chunks and the row
            // itself, and the rows before it are committed after the loop.
            if (!error.isEmpty()) {
                log.markError();
                log.stamped(tr2(QStringLiteral(" Error in creating <%1> line."), QStringLiteral(" Ошибка в создание <%1> строки."))
                                .arg(i)
                            + QLatin1Char(' ') + error);
                if (!row.chunks.isEmpty() && !unreadable)
                    log.stamped(tr2(QStringLiteral(" Delete data previously created the broken lines"),
                                    QStringLiteral(" Удаления данных предварительно созданных разбитых строк")));
                log.stamped(tr2(QStringLiteral(" Output from the process of creating data tables from the example."),
                                QStringLiteral(" Выход из процесса создания данных таблицы из примера.")));
                log.separator();
                break;
            }
            log.stamped(tr2(QStringLiteral(" Creation <%1> line was successful. Creation data :"),
                            QStringLiteral(" Создание <%1> строки прошло успешно. Данные для создания :"))
                            .arg(i));
            log.plain(QStringLiteral("  "));
            log.plain(insertText(name, row));
            log.plain(QStringLiteral("  "));
            log.separator();
            if (++uncommitted == kRowsPerCommit) {
                runner.commit();
                uncommitted = 0;
            }
        }
        // The rows before a row that failed or did not verify stay.
        runner.commitIfOpen();
    } catch (const std::exception& e) {
        // Anything outside a row's own handling: the table goes whole.
        runner.rollback();
        tableFailed(QString::fromUtf8(e.what()));
        removeTable(runner, name, log);
        log.separator();
        return QString();
    }

    // The rows as written must form a sound tree.
    QStringList violations;
    try {
        // A database error during the check is treated as a violation, so the table is removed
        // rather than kept unchecked.
        violations = menu::checkTreeInvariants(runner, name);
    } catch (const fb::Error& error) {
        runner.rollback();
        violations << error.text();
    }
    for (const QString& violation : violations) {
        log.markError();
        log.stamped(tr2(QStringLiteral(" The tree of the table is broken: "), QStringLiteral(" Нарушено дерево таблицы: "))
                    + violation);
    }
    if (!violations.isEmpty()) {
        // A table that is no tree is not kept: phones and the exports
        // rely on the tree.
        tableFailed(QString());
        removeTable(runner, name, log);
        log.separator();
        return QString();
    }

    // The load has ended: the table is no longer marked as under way.
    try {
        // Clearing the description removes the mark, so removeUnfinishedLoads no longer treats the
        // table as an unfinished load. If that fails, the table is removed, because a later run
        // would drop it anyway.
        runner.runOnce({QStringLiteral("COMMENT ON TABLE ") + name + QStringLiteral(" IS NULL")});
    } catch (const fb::Error& error) {
        runner.rollback();
        tableFailed(error.text());
        removeTable(runner, name, log);
        log.separator();
        return QString();
    }
    return name;
}

}  // namespace pelmora::exchange
