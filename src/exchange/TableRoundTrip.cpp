/*
 * Carries a menu table out to a spreadsheet and back. readTable reads the table's rows into a
 * TableSnapshot, joining their long texts from TABLETEXT. writeTableSheet lays each row out at
 * sheet row TM_X from column TM_Y, with the status, then unlocked name and text cells, then
 * quantity, price and currency as the status asks, and protects the sheet; writeSnapshotSheet
 * keeps the same rows in a hidden, protected sheet. readSnapshotSheet rebuilds the snapshot from
 * that hidden sheet. readBack compares each visible row with it and writes a row only when the
 * sheet changed it and the table still holds what was exported, logging each decision.
 */
#include "exchange/TableRoundTrip.h"

#include "menu/MenuModel.h"
#include "menu/RecordEditing.h"
#include "platform/DateTimeText.h"
#include "platform/Language.h"
#include "platform/Spreadsheet.h"
#include "store/DataModule.h"
#include "store/Schema.h"
#include "store/Settings.h"
#include "store/WriteUnit.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace pelmora::exchange {

namespace {

const QString kCrLf = QStringLiteral("\r\n");
// Log lines: the separator frames a row's write or failure, and the blank line closes each row's
// entry.
const QString kSeparator = QString(94, QLatin1Char('*'));
const QString kBlank = QString(24, QLatin1Char(' '));
// First cell of the hidden sheet; readSnapshotSheet refuses a file without it.
const QString kSnapshotMark = QStringLiteral("pelmora-menu-table-snapshot 1");
// Longest currency text that fieldCheck lets through.
constexpr int kCurrencyLength = 20;

// The columns a status puts after name and text.
enum class Extra { None, Quantity, PriceCurrency, All, Unknown };

// M±, T±, R± and W have no extra columns, K± has a quantity, CV± price and currency, and KCV± all
// three. Any other status is Unknown: its row is written to the sheet with no extra columns, and
// readBack passes it over.
Extra extraOf(const QString& status)
{
    static const QStringList plain{QStringLiteral("M+"), QStringLiteral("M-"), QStringLiteral("T+"),
                                   QStringLiteral("T-"), QStringLiteral("R+"), QStringLiteral("R-"),
                                   QStringLiteral("W")};
    if (plain.contains(status))
        return Extra::None;
    if (status == QLatin1String("K+") || status == QLatin1String("K-"))
        return Extra::Quantity;
    if (status == QLatin1String("CV+") || status == QLatin1String("CV-"))
        return Extra::PriceCurrency;
    if (status == QLatin1String("KCV+") || status == QLatin1String("KCV-"))
        return Extra::All;
    return Extra::Unknown;
}

bool hasQuantity(Extra e) { return e == Extra::Quantity || e == Extra::All; }
bool hasPrice(Extra e) { return e == Extra::PriceCurrency || e == Extra::All; }

// Through this, NULL and empty text compare equal.
QString textOf(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// --- Export ---------------------------------------------------------------------

struct CellStyle {
    // Palette index for the cell's fill; the two texts are the cell's note in English and Russian.
    int colourIndex;
    const char* english;
    const char* russian;
};

const CellStyle kNameStyle{15, "Names row", "Название строки"};
const CellStyle kTextStyle{40, "Way or description", "Путь или описание"};
const CellStyle kQuantityStyle{37, "Number", "Количество"};
const CellStyle kPriceStyle{35, "Price", "Цена"};
const CellStyle kCurrencyStyle{45, "Currency", "Валюта"};

// Writes one cell the operator may edit: filled, noted, framed and unlocked, so it stays editable
// after protectSheet. The status cell never comes through here and is never unlocked.
void editableCell(Workbook& book, int row, int column, const CellValue& value, const CellStyle& style,
                  bool textFormat = false)
{
    const CellRange at = CellRange::cell(row, column);
    // The text format goes first so that the value stays a text.
    if (textFormat)
        book.setTextFormat(at);
    book.setCell(row, column, value);
    book.setFill(at, *paletteColour(style.colourIndex));
    book.setNote(row, column, tr2(QString::fromUtf8(style.english), QString::fromUtf8(style.russian)), false);
    book.setBorders(at, BorderWeight::Medium);
    book.setLocked(at, false);
}

// NULL quantities and prices are shown as 0, and sameNumber also treats NULL as 0, so an untouched
// 0 reads back as unchanged.
double numberOrZero(const QVariant& v) { return v.isNull() ? 0.0 : v.toDouble(); }

// --- Read-back --------------------------------------------------------------------

QString stamp() { return QLatin1Char('[') + datetime::nowText(); }

// Builds "[time][row=x" and then the text, whose leading "] > " closes the bracket; for x = 7 the
// line reads "[<time>][row=7] > Skipping this line ...".
QString rowLine(int x, const QString& english, const QString& russian)
{
    return stamp() + tr2(QStringLiteral("][row="), QStringLiteral("][строка=")) + QString::number(x)
           + tr2(english, russian);
}

// The cell as a number: a number as it is, a text that reads as one (a
// decimal comma taken as a point); nothing for an empty cell or any other
// text.
std::optional<double> numberOf(const CellValue& value)
{
    // For example, " 12,5 " gives 12.5, while "1,234.5" becomes "1.234.5" and is refused;
    // non-finite results are refused too.
    if (const auto* n = std::get_if<double>(&value))
        return *n;
    if (const auto* t = std::get_if<QString>(&value)) {
        QString text = t->trimmed();
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        bool ok = false;
        const double d = text.toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

// A number cell gives its displayed text, so a name or text typed as digits still reads as text;
// an empty cell gives the empty text.
QString textOfCell(Workbook& book, int row, int column)
{
    const CellValue value = book.cellValue(row, column);
    if (const auto* t = std::get_if<QString>(&value))
        return *t;
    if (std::holds_alternative<double>(value))
        return book.cellText(row, column);
    return {};
}

// What the sheet holds for one row, read before anything is decided.
struct SheetRow {
    QString status;
    QString name;
    QString text;
    // Empty when the status has no quantity column or the cell did not read as a number; the same
    // holds for cina.
    std::optional<double> kil;
    std::optional<double> cina;
    QString valuta;
};

// Integer columns compare the truncated sheet value, so stored 3 and sheet 3.9 are the same. Other
// numbers must be exactly equal. NULL counts as 0 in both cases.
bool sameNumber(const QVariant& stored, double sheet, bool integer)
{
    if (integer)
        return (stored.isNull() ? 0 : stored.toLongLong()) == static_cast<qint64>(std::trunc(sheet));
    return numberOrZero(stored) == sheet;
}

// The row as it would be stored from the sheet: only the cells the sheet
// changed take the sheet's values, every other column keeps what was
// exported (an untouched text keeps its stored bytes).
ExportedRow storedFrom(const ExportedRow& old, const SheetRow& sheet, Extra extra)
{
    // kil and cina are dereferenced for the statuses that carry them, so callers pass only sheets
    // whose numbers were readable.
    ExportedRow row = old;
    if (sheet.name != old.name)
        row.name = sheet.name;
    if (sheet.text != old.text)
        row.text = menu::withoutQuotes(sheet.text);
    if (hasQuantity(extra) && !sameNumber(old.kil, *sheet.kil, true))
        row.kil = static_cast<qint64>(std::trunc(*sheet.kil));
    if (hasPrice(extra)) {
        if (!sameNumber(old.cina, *sheet.cina, false))
            row.cina = *sheet.cina;
        if (sheet.valuta != textOf(old.valuta))
            row.valuta = sheet.valuta.isEmpty() ? QVariant() : QVariant(sheet.valuta);
    }
    return row;
}

bool equalQuantity(const QVariant& a, const QVariant& b)
{
    // Unlike in sameNumber, NULL and 0 differ here.
    return a.isNull() == b.isNull() && a.toLongLong() == b.toLongLong();
}

// Prices as the column keeps them: to the cent.
bool equalPrice(const QVariant& a, const QVariant& b)
{
    // 2.501 and 2.499 both round to 250 cents and are equal; 2.50 and 2.51 are not.
    return a.isNull() == b.isNull() && std::llround(a.toDouble() * 100) == std::llround(b.toDouble() * 100);
}

bool equalStored(const ExportedRow& a, const ExportedRow& b, Extra extra)
{
    // Position, status, name (NULL equal to empty) and text always count; quantity, price and
    // currency count only for the statuses that carry them.
    if (a.x != b.x || a.y != b.y || a.status != b.status || textOf(a.name) != textOf(b.name)
        || a.text != b.text)
        return false;
    if (hasQuantity(extra) && !equalQuantity(a.kil, b.kil))
        return false;
    if (hasPrice(extra)) {
        if (!equalPrice(a.cina, b.cina))
            return false;
        if (textOf(a.valuta) != textOf(b.valuta))
            return false;
    }
    return true;
}

// The row as the table holds it now, read in `runner`'s transaction; nothing
// unless exactly one row has that TM_X and TM_Y.
std::optional<ExportedRow> currentRow(Runner& runner, const QString& table, int x, int y)
{
    // Two or more rows at the same position count as none, so updateRow treats the row as changed
    // since the export.
    const fb::ResultTable rows = runner.run(
        {QStringLiteral("SELECT TM_X, TM_Y, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA FROM ") + table,
         QStringLiteral("WHERE (TM_X = ?) AND (TM_Y = ?)")},
        {x, y});
    if (rows.size() != 1)
        return std::nullopt;
    ExportedRow row;
    row.x = rows.value(0, QStringLiteral("TM_X")).toInt();
    row.y = rows.value(0, QStringLiteral("TM_Y")).toInt();
    row.status = textOf(rows.value(0, QStringLiteral("TM_STATUS")));
    row.name = textOf(rows.value(0, QStringLiteral("TM_NAME")));
    const QString path = textOf(rows.value(0, QStringLiteral("TM_PATH")));
    QString full = path;
    // Same rule as readTable: a TM_PATH of chunk length or longer continues in TABLETEXT, joined
    // in TT_NP order. The result is normalised like the exported text so the two can be compared.
    if (path.size() >= menu::kChunkLength) {
        const fb::ResultTable chunks = runner.run(
            {QStringLiteral("SELECT TT_TEXT FROM TABLETEXT"), QStringLiteral("WHERE (TT_NAMETABLE = ?) AND (TT_NMAIN = ?)"),
             QStringLiteral("ORDER BY TT_NP")},
            {table, x});
        for (const auto& chunk : chunks.rows)
            full += textOf(chunk.at(0));
    }
    row.text = normalisedText(full);
    row.kil = rows.value(0, QStringLiteral("TM_KIL"));
    row.cina = rows.value(0, QStringLiteral("TM_CINA"));
    row.valuta = rows.value(0, QStringLiteral("TM_VALUTA"));
    return row;
}

// What updateRow did: wrote the row, found the table no longer as exported, or found it already as
// wanted.
enum class Outcome { Written, ChangedSinceExport, AlreadyWritten };

// One row's update as one unit on the second runner.
Outcome updateRow(TDANI& data, const QString& table, const ExportedRow& exported, const ExportedRow& wanted,
                  Extra extra)
{
    // Writes go through DOD_RIZNE, while readTable reads through RIZNE; readBack commits both
    // runners before and after its rows.
    Runner& runner = data.DOD_RIZNE;
    // The row's chunks are numbered with the largest key plus one: another
    // writer doing the same makes the unit run again, from the comparison.
    return runWriteUnit(runner, [&]() -> Outcome {
        // The wanted check comes first, so a row already holding the new values, for example after
        // the unit ran again, counts as done rather than as changed.
        const std::optional<ExportedRow> now = currentRow(runner, table, exported.x, exported.y);
        if (now && equalStored(*now, wanted, extra))
            return Outcome::AlreadyWritten;
        // A vanished or duplicated row, or any compared column that differs from the export, stops
        // the write.
        if (!now || !equalStored(*now, exported, extra))
            return Outcome::ChangedSinceExport;
        // Only the columns the sheet changed are written.
        QStringList assignments;
        QVariantList params;
        if (wanted.name != exported.name) {
            assignments << QStringLiteral("TM_NAME = ?");
            // An emptied name is stored as NULL.
            params << (wanted.name.isEmpty() ? QVariant() : QVariant(wanted.name));
        }
        if (wanted.text != exported.text) {
            const menu::StoredText stored = menu::splitFullText(wanted.text);
            // The old chunks go (with a sentinel left behind), the new ones
            // come in with the sentinel steps, all in this one transaction.
            runner.run({QStringLiteral("DELETE FROM TABLETEXT"),
                        QStringLiteral("WHERE (TT_NP = 0) OR ((TT_NMAIN = ?) AND (TT_NAMETABLE = ?))")},
                       {exported.x, table});
            // With no chunks to insert, the sentinel steps are skipped and only the delete and
            // TM_PATH take effect.
            if (!stored.chunks.isEmpty()) {
                runner.run(schema::sentinelInsert(schema::SentinelTable::TableText));
                const QStringList insert = schema::realRowInsert(
                    schema::SentinelTable::TableText, {QStringLiteral("TT_NP"), QStringLiteral("TT_NMAIN"),
                                                       QStringLiteral("TT_NAMETABLE"), QStringLiteral("TT_TEXT")});
                for (const QString& chunk : stored.chunks)
                    runner.run(insert, {exported.x, table, chunk});
                runner.run(schema::sentinelRemoval(schema::SentinelTable::TableText));
            }
            assignments << QStringLiteral("TM_PATH = ?");
            params << stored.pathValue();
        }
        if (hasQuantity(extra) && !equalQuantity(wanted.kil, exported.kil)) {
            assignments << QStringLiteral("TM_KIL = ?");
            // fieldCheck has already refused quantities outside qint32, so narrowing to int keeps
            // the value.
            params << QVariant(static_cast<int>(wanted.kil.toLongLong()));
        }
        if (hasPrice(extra) && !equalPrice(wanted.cina, exported.cina)) {
            assignments << QStringLiteral("TM_CINA = ?");
            params << wanted.cina;
        }
        if (hasPrice(extra) && textOf(wanted.valuta) != textOf(exported.valuta)) {
            assignments << QStringLiteral("TM_VALUTA = ?");
            params << wanted.valuta;
        }
        // The SET parameters come first, then TM_X and TM_Y for the WHERE clause. Written is
        // returned even when no column needed setting.
        if (!assignments.isEmpty()) {
            runner.run({QStringLiteral("UPDATE ") + table, QStringLiteral("SET ") + assignments.join(QStringLiteral(" , ")),
                        QStringLiteral("WHERE (TM_X = ?) AND (TM_Y = ?)")},
                       params << exported.x << exported.y);
        }
        return Outcome::Written;
    });
}

// The record editor's checks on what the sheet holds; the message of the
// first failed check.
std::optional<QString> fieldCheck(const ExportedRow& row, const SheetRow& sheet, Extra extra)
{
    // The checks run in order and the first failure is returned: name length, currency length
    // (price statuses only), then the truncated quantity against qint32. For example, 3e9 fails,
    // because updateRow stores the quantity as int.
    if (sheet.name.size() > menu::kNameLength)
        return tr2(QStringLiteral("the name is longer than %1 characters"),
                   QStringLiteral("название длиннее %1 символов"))
            .arg(menu::kNameLength);
    if (hasPrice(extra) && sheet.valuta.size() > kCurrencyLength)
        return tr2(QStringLiteral("the currency is longer than %1 characters"),
                   QStringLiteral("валюта длиннее %1 символов"))
            .arg(kCurrencyLength);
    if (hasQuantity(extra)) {
        const double q = std::trunc(*sheet.kil);
        if (q < std::numeric_limits<qint32>::min() || q > std::numeric_limits<qint32>::max())
            return tr2(QStringLiteral("the quantity does not fit"), QStringLiteral("количество не помещается"));
    }
    menu::RecordFields fields;
    fields.status = menu::statusPosition(row.status);
    fields.name = sheet.name;
    fields.text = sheet.text;
    fields.currency = sheet.valuta;
    // A status with no position in the record editor skips the editor's checks.
    if (fields.status < 0)
        return std::nullopt;
    return menu::fieldCheckFailure(fields);
}

}  // namespace

QString defaultSheetPassword() { return Settings::defaultSheetPassword(); }

// The visible sheet's name follows the program's language.
QString treeSheetName() { return tr2(QStringLiteral("Data_tree"), QStringLiteral("Дерево_данных")); }

// Not translated, so readSnapshotSheet finds it whichever language the file was written in.
QString snapshotSheetName() { return QStringLiteral("Pelmora_snapshot"); }

// The one normalisation applied to database, hidden-sheet and visible-sheet text, so an untouched
// text compares equal across all three.
QString normalisedText(const QString& text) { return menu::editorText(menu::textLines(text)); }

TableSnapshot readTable(TDANI& data, const QString& table, const Condition& filter)
{
    // The table name is joined into SQL text, so it is checked first.
    if (!schema::isValidMenuTableName(table))
        throw std::invalid_argument("not a valid menu table name: " + table.toStdString());
    data.RIZNE.commitIfOpen();
    QStringList sql{QStringLiteral("SELECT TM_X, TM_Y, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, TM_VALUTA  FROM ")
                    + table};
    // The filter's SQL goes before ORDER BY and its params bind to its placeholders; an empty
    // filter reads every row.
    if (!filter.isEmpty())
        sql << filter.sql;
    sql << QStringLiteral("ORDER BY TM_X");
    const fb::ResultTable rows = data.RIZNE.select(sql, filter.params);
    // All chunks of the table at once, in the same read.
    const fb::ResultTable chunks = data.RIZNE.select(
        {QStringLiteral("SELECT TT_NMAIN, TT_TEXT FROM TABLETEXT"), QStringLiteral("WHERE (TT_NAMETABLE = ?)"),
         QStringLiteral("ORDER BY TT_NMAIN, TT_NP")},
        {table});
    // Chunks are concatenated per TT_NMAIN in TT_NP order. They are fetched for the whole table
    // even when the filter keeps only some rows.
    QHash<int, QString> overflow;
    for (const auto& chunk : chunks.rows)
        overflow[chunk.at(0).toInt()] += textOf(chunk.at(1));

    TableSnapshot snapshot{table, filter, {}, treeSheetName()};
    for (int i = 0; i < rows.size(); ++i) {
        ExportedRow row;
        row.x = rows.value(i, QStringLiteral("TM_X")).toInt();
        row.y = rows.value(i, QStringLiteral("TM_Y")).toInt();
        row.status = textOf(rows.value(i, QStringLiteral("TM_STATUS")));
        row.name = textOf(rows.value(i, QStringLiteral("TM_NAME")));
        const QString path = textOf(rows.value(i, QStringLiteral("TM_PATH")));
        // The chunks are appended only when TM_PATH reaches kChunkLength, the same rule currentRow
        // applies.
        row.text = normalisedText(path.size() >= menu::kChunkLength ? path + overflow.value(row.x) : path);
        row.kil = rows.value(i, QStringLiteral("TM_KIL"));
        row.cina = rows.value(i, QStringLiteral("TM_CINA"));
        row.valuta = rows.value(i, QStringLiteral("TM_VALUTA"));
        snapshot.rows << row;
    }
    return snapshot;
}

void writeTableSheet(Workbook& book, const TableSnapshot& snapshot, const QString& password,
                     const RowProgress& progress)
{
    // The sheet takes the snapshot's name, or the name in the program's language when the snapshot
    // has none.
    book.setSheetName(snapshot.sheetName.isEmpty() ? treeSheetName() : snapshot.sheetName);
    const int total = static_cast<int>(snapshot.rows.size());
    if (progress)
        progress(0, total);
    int done = 0;
    for (const ExportedRow& row : snapshot.rows) {
        const int x = row.x;
        // Sheet rows are TM_X and columns start at TM_Y, at least 1. For example, TM_X 4, TM_Y 2
        // with status KCV+ fills row 4, columns 2 to 7: status, name, text, quantity, price,
        // currency.
        const int y = std::max(1, row.y);
        const CellRange statusCell = CellRange::cell(x, y);
        // The status cell is text, set at size 16 and framed. It is never passed to editableCell,
        // so protection keeps it as exported, and readBack skips any row whose status differs.
        book.setTextFormat(statusCell);
        book.setCell(x, y, row.status);
        book.setFontSize(statusCell, 16);
        book.setBorders(statusCell, BorderWeight::Medium);
        // Name and text are kept as texts; quantity and price go in as numbers, with NULL as 0.
        editableCell(book, x, y + 1, row.name, kNameStyle, true);
        editableCell(book, x, y + 2, row.text, kTextStyle, true);
        const Extra extra = extraOf(row.status);
        int column = y + 3;
        if (hasQuantity(extra))
            editableCell(book, x, column++, numberOrZero(row.kil), kQuantityStyle);
        if (hasPrice(extra)) {
            editableCell(book, x, column++, numberOrZero(row.cina), kPriceStyle);
            editableCell(book, x, column++, textOf(row.valuta), kCurrencyStyle, true);
        }
        if (progress)
            progress(++done, total);
    }
    // Protection comes after every cell is written, with the password passed in.
    book.protectSheet(password);
}

void writeSnapshotSheet(Workbook& book, const TableSnapshot& snapshot, const QString& password)
{
    // The hidden sheet holds a header row (mark, table, filter text, visible sheet's name), then
    // one row per exported row: x, y, status, name, text, quantity, price and currency, with NULL
    // as an empty cell.
    book.addSheet(snapshotSheetName());
    QList<CellRow> rows;
    rows << CellRow{kSnapshotMark, snapshot.table, snapshot.filter.display, snapshot.sheetName};
    const auto orNothing = [](const QVariant& v, bool number) -> CellValue {
        if (v.isNull())
            return {};
        if (number)
            return v.toDouble();
        return v.toString();
    };
    for (const ExportedRow& row : snapshot.rows)
        rows << CellRow{double(row.x), double(row.y), row.status, row.name, row.text, orNothing(row.kil, true),
                        orNothing(row.cina, true), orNothing(row.valuta, false)};
    // Rows 2 to the last data row, columns 3 to 8, take the text format before the values go in.
    // max(2, ...) keeps the range valid when the table had no rows and only the header is written.
    book.setTextFormat({2, 3, std::max(2, static_cast<int>(rows.size())), 8});
    book.setBlock(1, 1, rows);
    book.protectSheet(password);
    // The visible sheet is made active before the snapshot sheet is hidden.
    book.activateSheet(snapshot.sheetName);
    book.setSheetHidden(snapshotSheetName(), true);
}

TableSnapshot readSnapshotSheet(Workbook& book)
{
    const QString notOurs = tr2(QStringLiteral("The file holds no menu table exported by this program."),
                                QStringLiteral("Файл не содержит таблицу меню, выгруженную этой программой."));
    try {
        // A file without the hidden sheet, or with a wrong mark, a bad table name or no sheet
        // name, is refused with one message.
        book.activateSheet(snapshotSheetName());
    } catch (const SpreadsheetError&) {
        throw SpreadsheetError(notOurs);
    }
    if (book.cellText(1, 1) != kSnapshotMark || !schema::isValidMenuTableName(book.cellText(1, 2)))
        throw SpreadsheetError(notOurs);
    TableSnapshot snapshot;
    snapshot.table = book.cellText(1, 2);
    snapshot.filter.display = book.cellText(1, 3);
    snapshot.sheetName = book.cellText(1, 4);
    if (snapshot.sheetName.isEmpty())
        throw SpreadsheetError(notOurs);
    // Numbers become int for the quantity and double otherwise; an empty text becomes NULL, the
    // reverse of orNothing in writeSnapshotSheet.
    const auto variant = [](const CellValue& v, bool integer) -> QVariant {
        if (const auto* n = std::get_if<double>(&v))
            return integer ? QVariant(static_cast<int>(*n)) : QVariant(*n);
        if (const auto* t = std::get_if<QString>(&v))
            return t->isEmpty() ? QVariant() : QVariant(*t);
        return {};
    };
    // Rows run until the first empty cell in column A; a row whose x or y is not a number marks
    // the file as not ours.
    for (int r = 2;; ++r) {
        const CellValue x = book.cellValue(r, 1);
        if (std::holds_alternative<std::monostate>(x))
            break;
        const auto* xn = std::get_if<double>(&x);
        const CellValue y = book.cellValue(r, 2);
        const auto* yn = std::get_if<double>(&y);
        if (!xn || !yn)
            throw SpreadsheetError(notOurs);
        ExportedRow row;
        row.x = static_cast<int>(*xn);
        row.y = static_cast<int>(*yn);
        row.status = textOfCell(book, r, 3);
        row.name = textOfCell(book, r, 4);
        // Normalised as readTable's text is, so equalStored compares like with like.
        row.text = normalisedText(textOfCell(book, r, 5));
        row.kil = variant(book.cellValue(r, 6), true);
        row.cina = variant(book.cellValue(r, 7), false);
        row.valuta = variant(book.cellValue(r, 8), false);
        snapshot.rows << row;
    }
    // Leaves the visible sheet active for readBack.
    book.activateSheet(snapshot.sheetName);
    return snapshot;
}

// The snapshot is taken by reference: each written or already-written row is replaced by what is
// now stored, so a second readBack over the same snapshot counts those rows as unchanged.
ReadBackResult readBack(Workbook& book, TDANI& data, TableSnapshot& snapshot, const RowProgress& progress)
{
    ReadBackResult result;
    QStringList& log = result.log;
    const int total = static_cast<int>(snapshot.rows.size());
    int done = 0;
    if (progress)
        progress(0, total);
    data.RIZNE.commitIfOpen();
    data.DOD_RIZNE.commitIfOpen();
    try {
        // Any SpreadsheetError from here on ends the loop and sets readFailed; rows handled before
        // it keep their counts and log lines.
        book.activateSheet(snapshot.sheetName.isEmpty() ? treeSheetName() : snapshot.sheetName);
        log << stamp()
                   + tr2(QStringLiteral("] > OK. Activation tab 'Data_tree'"),
                         QStringLiteral("] > OK. Активирование закладки 'Дерево_данных'"));
        for (ExportedRow& row : snapshot.rows) {
            const int x = row.x;
            const int y = std::max(1, row.y);
            const Extra extra = extraOf(row.status);
            // Rows with an Unknown status get only a blank log line and are counted in none of the
            // totals.
            if (extra == Extra::Unknown) {
                log << kBlank;
                if (progress)
                    progress(++done, total);
                continue;
            }
            SheetRow sheet;
            sheet.status = book.cellText(x, y);
            sheet.name = book.cellText(x, y + 1);
            sheet.text = normalisedText(textOfCell(book, x, y + 2));
            // False when a quantity or price cell does not read as a number, for example when the
            // operator typed "ten".
            bool numbersReadable = true;
            int column = y + 3;
            if (hasQuantity(extra)) {
                sheet.kil = numberOf(book.cellValue(x, column++));
                numbersReadable = numbersReadable && sheet.kil.has_value();
            }
            if (hasPrice(extra)) {
                sheet.cina = numberOf(book.cellValue(x, column++));
                numbersReadable = numbersReadable && sheet.cina.has_value();
                sheet.valuta = book.cellText(x, column++);
            }

            // unchanged leaves out number cells that did not read; numbersReadable deals with
            // those below.
            const bool statusMatches = sheet.status == row.status;
            bool unchanged = sheet.name == row.name && sheet.text == row.text;
            if (hasQuantity(extra) && sheet.kil)
                unchanged = unchanged && sameNumber(row.kil, *sheet.kil, true);
            if (hasPrice(extra)) {
                if (sheet.cina)
                    unchanged = unchanged && sameNumber(row.cina, *sheet.cina, false);
                unchanged = unchanged && sheet.valuta == textOf(row.valuta);
            }

            const QString skipLine =
                rowLine(x, QStringLiteral("] > Skipping this line ..."), QStringLiteral("] > Пропускаем эту строку ..."));
            // Decisions in order: a different status skips the row. Then unreadable numbers skip
            // it, even when the rest is unchanged. An unchanged row is counted. A changed row must
            // pass fieldCheck before updateRow.
            if (!statusMatches) {
                log << rowLine(x, QStringLiteral("] > Different statuses Table[%1]>Exel[%2]").arg(row.status, sheet.status),
                               QStringLiteral("] > Статусы разные Table[%1]>Exel[%2]").arg(row.status, sheet.status))
                    << skipLine;
                ++result.skipped;
            } else {
                log << rowLine(x, QStringLiteral("] > Comparison of the status is successful."),
                               QStringLiteral("] > Сравнение статусов прошло удачно."));
                if (unchanged)
                    log << rowLine(x, QStringLiteral("] > Changes in this line was not. Skipping this line ..."),
                                   QStringLiteral("] > Изменений в этой строке не было. Пропускаем эту строку ..."));
                else
                    log << rowLine(x, QStringLiteral("] > The line had been changed. Change data table ..."),
                                   QStringLiteral("] > В строке были изменения. Изменяем данные таблицы ..."));
                if (!numbersReadable) {
                    log << rowLine(x,
                                   QStringLiteral("] > Error identification of the cell (the number or price) as the number."),
                                   QStringLiteral("] > Ошибка идентификации ячейки (количество или цена) как число."))
                        << rowLine(x, QStringLiteral("] > Possible in the virtual file cell was changed to a text value."),
                                   QStringLiteral("] > Возможно в виртуальном файле ячейка была изменена на текстовую величину."))
                        << skipLine;
                    ++result.skipped;
                } else if (unchanged) {
                    ++result.unchanged;
                } else {
                    if (const auto failure = fieldCheck(row, sheet, extra)) {
                        log << rowLine(x, QStringLiteral("] > The row fails the field checks: %1.").arg(*failure),
                                       QStringLiteral("] > Строка не прошла проверку полей: %1.").arg(*failure))
                            << skipLine;
                        ++result.skipped;
                    } else {
                        const ExportedRow wanted = storedFrom(row, sheet, extra);
                        try {
                            const Outcome outcome = updateRow(data, snapshot.table, row, wanted, extra);
                            if (outcome == Outcome::AlreadyWritten) {
                                log << rowLine(x, QStringLiteral("] > The table already holds these values. Skipping this line ..."),
                                               QStringLiteral("] > Таблица уже содержит эти значения. Пропускаем эту строку ..."));
                                row = wanted;
                                ++result.unchanged;
                            } else if (outcome == Outcome::ChangedSinceExport) {
                                log << rowLine(x,
                                               QStringLiteral("] > The row was changed in the database since the export."),
                                               QStringLiteral("] > Строка изменена в базе данных после выгрузки."))
                                    << skipLine;
                                ++result.skipped;
                            } else {
                                log << kSeparator
                                    << rowLine(x, QStringLiteral("] > Change Data table rows was successful."),
                                               QStringLiteral("] > Изменение данных строки таблицы прошло успешно."))
                                    << kSeparator;
                                row = wanted;
                                ++result.written;
                            }
                        } catch (const std::exception&) {
                            log << kSeparator
                                << rowLine(x, QStringLiteral("] > Error in editing a table row."),
                                           QStringLiteral("] > Ошибка в редактирование строки таблицы."))
                                << kSeparator;
                            ++result.failed;
                        }
                    }
                }
            }
            log << kBlank;
            if (progress)
                progress(++done, total);
        }
    } catch (const SpreadsheetError&) {
        // The lines below ask the operator to refresh the file or leave the cell being edited;
        // readFailed makes runImportTable exit 1.
        result.readFailed = true;
        log << kSeparator
            << stamp()
                   + tr2(QStringLiteral("] > Failed to load the modified data from the virtual Excel file."),
                         QStringLiteral("] > Ошибка в загрузке измененных данных из виртуального Excel файла."))
            << stamp()
                   + tr2(QStringLiteral("] > Perhaps the table structure changed or the file is closed,"),
                         QStringLiteral("] > Возможно структура таблицы была изменена или файл закрыт,"))
            << stamp() + tr2(QStringLiteral("] > or selected cell is edited."),
                             QStringLiteral("] > или выбранная ячейка редактируется."))
            << stamp()
                   + tr2(QStringLiteral("] > Update the virtual Excel file or deactivate cell."),
                         QStringLiteral("] > Обновите виртуальный Excel файл или деактивируйте ячейку."))
            << kSeparator;
    }
    data.RIZNE.commitIfOpen();
    data.DOD_RIZNE.commitIfOpen();
    return result;
}

QString exportFailureText()
{
    return tr2(QStringLiteral("Error in opening the object Excel. Maybe you have it not installed."),
               QStringLiteral("Ошибка в открытие объекта Excel. Возможно он у вас не установлен."));
}

// The one-paragraph form of the log lines readBack writes on a read failure; runImportTable prints
// it on stderr.
QString readFailureText()
{
    return tr2(QStringLiteral("Failed to load the modified data from the virtual Excel file. Perhaps the table "
                              "structure changed or the file is closed, or selected cell is edited. Update the "
                              "virtual Excel file or deactivate cell."),
               QStringLiteral("Ошибка в загрузке измененных данных из виртуального Excel файла. Возможно структура "
                              "таблицы была изменена или файл закрыт, или выбранная ячейка редактируется. Обновите "
                              "виртуальный Excel файл или деактивируйте ячейку."));
}

QString openReportQuestion()
{
    return tr2(QStringLiteral("Open report of copying data from the virtual Excel file ?"),
               QStringLiteral("Открыть отчет копирования данных с виртуального Excel файла ?"));
}

}  // namespace pelmora::exchange
