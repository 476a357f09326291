/*
 * Turns one of three database members (client accounts, the comment journal, personal messages)
 * into a spreadsheet through the Spreadsheet office. exportMember reads all rows with exportQuery,
 * writes the exportHeaders row, then the rows in blocks of kBlockRows, then formats and either
 * shows the workbook or saves it to a file. Both helpers are matched by member, and the header
 * count sets the number of cells taken from each row. A failure while rows are written keeps the
 * rows written so far, and the result tells how far it got.
 */
#include "exchange/SpreadsheetExports.h"

#include "platform/Language.h"
#include "platform/Spreadsheet.h"
#include "store/DataModule.h"

#include <memory>

namespace pelmora::exchange {

namespace {

// Rows per call to the office: few calls for a long table, and progress
// after each block.
constexpr int kBlockRows = 250;

// A text a spreadsheet program would read from a CSV file as a formula
// (or as the start of one) gets a leading "'": the program then shows it as
// the text it is. The other formats keep their cells typed as text.
QString csvText(const QString& text)
{
    // An empty text has no first character to test and stays empty.
    if (text.isEmpty())
        return text;
    switch (text.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        // For example "=SUM(A1)" becomes "'=SUM(A1)". Numbers never come here, so a negative
        // number stays numeric; only a text beginning with "-" is quoted.
        return QLatin1Char('\'') + text;
    default:
        return text;
    }
}

CellValue cellOf(const QVariant& value, bool csv)
{
    // A SQL NULL becomes an empty cell rather than an empty or zero text.
    if (value.isNull())
        return std::monostate{};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        // Every integer and floating type is written as a double, so the sheet holds numbers it
        // can compute with; dates and all other types fall to the text branch.
        return value.toDouble();
    default:
        return csv ? csvText(value.toString()) : value.toString();
    }
}

QString failureText(const QString& detail)
{
    return tr2(QStringLiteral("Export to the spreadsheet failed: "),
               QStringLiteral("Выгрузка в электронную таблицу не удалась: "))
           + detail;
}

QString partialText(int written, int total, const QString& detail)
{
    return tr2(QStringLiteral("Only %1 of %2 rows were exported: %3"),
               QStringLiteral("Выгружено только %1 из %2 строк: %3"))
        .arg(written)
        .arg(total)
        .arg(detail);
}

}  // namespace

QStringList exportQuery(ExportMember member, const Condition& selection)
{
    QStringList lines;
    switch (member) {
    case ExportMember::Clients:
        // The client list ignores the selection and always exports every account in name order.
        return {QStringLiteral("SELECT TC_NAMECLIENT, TC_TELEFON, TC_LOGIN, TC_PASS, TC_OLDVHID, "
                               "TC_ZABORONADATA FROM CLIENT"),
                QStringLiteral("ORDER BY TC_NAMECLIENT")};
    case ExportMember::Journal:
        lines << QStringLiteral("SELECT TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, "
                                "TZ_DATABASE_LINK, TZ_KOMENT  FROM ZHURNAL");
        // The selection's SQL goes between the SELECT and the ORDER BY, so it must be a clause
        // such as a WHERE; its parameters are bound by exportMember.
        if (!selection.isEmpty())
            lines << selection.sql;
        lines << QStringLiteral("ORDER BY TZ_NUMBER");
        return lines;
    case ExportMember::Messages:
        lines << QStringLiteral("SELECT CHAT_NP, CHAT_NAMECLIENT, CHAT_FORCLIENT, CHAT_TEXT, "
                                "CHAT_DATACLOSE  FROM CHAT");
        if (!selection.isEmpty())
            lines << selection.sql;
        lines << QStringLiteral("ORDER BY CHAT_NP");
        return lines;
    }
    // Reached only for a value outside the enum: an empty query.
    return lines;
}

QStringList exportHeaders(ExportMember member)
{
    switch (member) {
    case ExportMember::Clients:
        // The order and count of each header list match the columns of the member's query (six,
        // six and five), because exportMember takes as many cells from each row as there are
        // headers.
        return {tr2(QStringLiteral("Name of client"), QStringLiteral("Назва клиента")),
                tr2(QStringLiteral("Phone"), QStringLiteral("Телефон")),
                QStringLiteral("login"),
                QStringLiteral("pass"),
                tr2(QStringLiteral("Last login"), QStringLiteral("Последний вход")),
                tr2(QStringLiteral("Ban after the date of"), QStringLiteral("Запрет после даты"))};
    case ExportMember::Journal:
        return {tr2(QStringLiteral("S.N."), QStringLiteral("Н/П")),
                tr2(QStringLiteral("DATE AND TIME ..."), QStringLiteral("ДАТА И ВРЕМЯ")),
                tr2(QStringLiteral("IP OF CLIENT"), QStringLiteral("IP КЛИЕНТА")),
                tr2(QStringLiteral("NAME OF CLIENT"), QStringLiteral("НАЗВА КЛИЕНТА")),
                tr2(QStringLiteral("THE DATABASE OR MESSAGE AND MENU ITEM"),
                    QStringLiteral("БАЗА ДАННЫХ ИЛИ СООБЩЕНИЙ И НОМЕР ПОЗИЦИИ")),
                tr2(QStringLiteral("COMMENT"), QStringLiteral("КОММЕНТАРИЙ"))};
    case ExportMember::Messages:
        return {tr2(QStringLiteral("S.N."), QStringLiteral("Н/П")),
                tr2(QStringLiteral("FROM CUSTOMER ..."), QStringLiteral("ОТ КЛИЕНТА ...")),
                tr2(QStringLiteral("... TO CUSTOMER"), QStringLiteral("... К КЛИЕНТУ")),
                tr2(QStringLiteral("TEXT MESSAGES"), QStringLiteral("ТЕКСТ СООБЩЕНИЯ")),
                tr2(QStringLiteral("DATE OF READING"), QStringLiteral("ДАТА ПРОЧТЕНИЯ"))};
    }
    return {};
}

ExportResult exportMember(ExportMember member, Spreadsheet& office, TDANI& data,
                          const Condition& selection, const Progress& progress, const QString& file)
{
    ExportResult result;
    const Condition none;
    // The client export takes neither the SQL nor the parameters of a selection.
    const Condition& condition = member == ExportMember::Clients ? none : selection;
    // The CSV quoting is chosen by the file's suffix in any case; an empty file name (show only)
    // is never CSV.
    const bool csv = file.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);

    // 1. The rows, read whole on the general runner.
    fb::ResultTable rows;
    try {
        // A read failure returns before any workbook exists, with rowsTotal still 0.
        rows = data.RIZNE.select(exportQuery(member, condition), condition.params);
    } catch (const fb::Error& e) {
        result.error = e.text();
        return result;
    } catch (const std::exception& e) {
        result.error = QString::fromLocal8Bit(e.what());
        return result;
    }
    result.rowsTotal = rows.size();
    const QStringList headers = exportHeaders(member);
    const int columns = headers.size();
    if (progress)
        progress(0, result.rowsTotal);

    // 2. A new workbook with the headers in row 1.
    std::unique_ptr<Workbook> book;
    try {
        book = office.newWorkbook();
        CellRow headerRow;
        for (const QString& header : headers)
            headerRow << header;
        book->setBlock(1, 1, {headerRow});
    } catch (const SpreadsheetError& e) {
        result.error = failureText(e.text());
        // newWorkbook may have thrown before `book` was set, so only a created workbook is closed.
        if (book)
            book->close();
        return result;
    }

    // 3. The rows from row 3 on, a block at a time. A failure here ends the
    // rows; the sheet is still finished, and the message says how far it got.
    for (int first = 0; first < rows.size(); first += kBlockRows) {
        // For example 600 rows give blocks of 250, 250 and 100.
        const int count = std::min<int>(kBlockRows, rows.size() - first);
        QList<CellRow> block;
        block.reserve(count);
        for (int i = first; i < first + count; ++i) {
            CellRow row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row << cellOf(c < rows.rows[i].size() ? rows.rows[i][c] : QVariant(), csv);
            block << row;
        }
        try {
            // Data starts at sheet row 3, leaving row 2 empty under the headers: result row i goes
            // to sheet row 3 + i.
            book->setBlock(3 + first, 1, block);
        } catch (const SpreadsheetError& e) {
            // rowsWritten counts only the blocks that were stored before this one, so the message
            // gives a multiple of kBlockRows.
            result.error = partialText(result.rowsWritten, result.rowsTotal, e.text());
            break;
        }
        result.rowsWritten += count;
        if (progress)
            progress(result.rowsWritten, result.rowsTotal);
    }

    // 4. Format, select A1, then show the workbook or store it.
    try {
        // The formatted range covers the header row, the empty row and every row read, even when a
        // failure stopped the rows early.
        const CellRange block{1, 1, result.rowsTotal + 3, columns};
        book->setFontName(block, QStringLiteral("Arial cur"));
        book->setFontSize(block, 10);
        book->fitColumns(block);
        book->select(CellRange::cell(1, 1));
        if (file.isEmpty()) {
            book->show();
        } else if (result.ok()) {
            // A file is written only when it holds every row.
            book->saveAs(file);
        }
    } catch (const SpreadsheetError& e) {
        // A formatting or save failure does not replace an earlier partial-rows message.
        if (result.ok())
            result.error = failureText(e.text());
    }
    // A shown workbook stays open for the user; one written to a file, or not written after a
    // failure, is closed.
    if (!file.isEmpty())
        book->close();
    return result;
}

ExportResult exportClients(Spreadsheet& office, TDANI& data, const Progress& progress,
                           const QString& file)
{
    return exportMember(ExportMember::Clients, office, data, {}, progress, file);
}

ExportResult exportJournal(Spreadsheet& office, TDANI& data, const Condition& selection,
                           const Progress& progress, const QString& file)
{
    return exportMember(ExportMember::Journal, office, data, selection, progress, file);
}

ExportResult exportMessages(Spreadsheet& office, TDANI& data, const Condition& selection,
                            const Progress& progress, const QString& file)
{
    return exportMember(ExportMember::Messages, office, data, selection, progress, file);
}

}  // namespace pelmora::exchange
