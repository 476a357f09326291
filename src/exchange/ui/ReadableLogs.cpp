/*
 * Turns raw copy logs into reports the operator can read. insertedRowText matches one INSERT
 * statement with a regular expression, splits its value list with insertValues and pairs each
 * value that is not null with the grid caption of its column. readableExampleLog replaces each
 * insert it can parse with an indented row line, counts those rows and puts a summary first.
 * readableReadBackLog adds up the ReadBackResult counters into a summary, then walks the log in
 * groups separated by blank lines and drops the lines about rows reported as unchanged.
 */
#include "exchange/ui/ReadableLogs.h"

#include "exchange/TableRoundTrip.h"
#include "menu/ui/DataPanel.h"
#include "platform/Language.h"

#include <QRegularExpression>

namespace pelmora::exchange {

namespace {

// A value of the insert's value list: a quoted text (quotes doubled
// inside), a number or null.
QStringList insertValues(const QString& list)
{
    QStringList values;
    QString current;
    // quoted holds while inside a quoted text; wasQuoted records that the current value began with
    // a quote, so its blanks are kept as they are and not trimmed.
    bool quoted = false;
    bool wasQuoted = false;
    for (int i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        if (quoted) {
            if (c == QLatin1Char('\'')) {
                // A doubled quote inside a text stands for one quote: 'it''s' gives it's.
                if (i + 1 < list.size() && list[i + 1] == QLatin1Char('\'')) {
                    current += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('\'')) {
            quoted = true;
            wasQuoted = true;
            // Anything gathered before the opening quote is discarded.
            current.clear();
        } else if (c == QLatin1Char(',')) {
            values << (wasQuoted ? current : current.trimmed());
            current.clear();
            wasQuoted = false;
        } else if (!c.isSpace() || !wasQuoted) {
            current += c;
        }
    }
    // The last value has no comma after it; an empty list therefore still yields one empty value.
    values << (wasQuoted ? current : current.trimmed());
    return values;
}

}  // namespace

QString insertedRowText(const QString& statement)
{
    // Group 1 is the column list up to the first ")". Group 2 is everything up to the last ")"
    // after VALUES. DotMatchesEverythingOption lets the values span several lines.
    static const QRegularExpression insert(
        QStringLiteral("^\\s*INSERT INTO\\s+\\S+\\s*\\(([^)]*)\\)\\s*VALUES\\s*\\((.*)\\)\\s*$"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = insert.match(statement);
    if (!match.hasMatch())
        return {};
    const QStringList columns = match.captured(1).split(QLatin1Char(','));
    const QStringList values = insertValues(match.captured(2));
    // Mismatched counts, for instance from an unbalanced quote, give an empty result, and the
    // caller then shows the raw statement.
    if (columns.size() != values.size())
        return {};
    // The grid's own captions for the menu table's columns.
    static const QStringList names{QStringLiteral("TM_X"),      QStringLiteral("TM_Y"),    QStringLiteral("TM_XMAIN"),
                                   QStringLiteral("TM_STATUS"), QStringLiteral("TM_NAME"), QStringLiteral("TM_PATH"),
                                   QStringLiteral("TM_KIL"),    QStringLiteral("TM_CINA"), QStringLiteral("TM_VALUTA")};
    const QStringList captions = menu::DataPanel::gridCaptions();
    QStringList parts;
    for (int i = 0; i < columns.size(); ++i) {
        const QString value = values[i].trimmed();
        // Empty and null values are left out, in any letter case. A quoted 'null' is left out too,
        // because only the unquoted content is compared.
        if (value.isEmpty() || value.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
            continue;
        const int known = names.indexOf(columns[i].trimmed());
        const QString caption = known >= 0 && known < captions.size() ? captions[known] : columns[i].trimmed();
        // The untrimmed value is shown, so blanks inside a quoted text stay.
        QString shown = values[i];
        shown.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Beyond 80 characters the value is cut to 79 plus an ellipsis: 100 characters show as 80.
        if (shown.size() > 80)
            shown = shown.left(79) + QChar(0x2026);
        // Each part reads "Caption: value", and the parts are joined with "; ".
        parts << QStringLiteral("%1: %2").arg(caption, shown);
    }
    return parts.join(QStringLiteral("; "));
}

QStringList readableExampleLog(const QStringList& lines, const QString& table, bool error)
{
    // Nothing was tried: nothing to sum up.
    if (lines.isEmpty())
        return {};
    // Report lines in log order; the summary is put in front at the end.
    QStringList rows;
    int made = 0;
    for (const QString& line : lines) {
        // A row's statement may come as one text of many lines.
        if (line.trimmed().startsWith(QLatin1String("INSERT INTO "))) {
            const QString row = insertedRowText(line);
            if (!row.isEmpty()) {
                // made counts only the inserts that were parsed, so the summary's row count is the
                // number of rows shown this way.
                ++made;
                rows << QStringLiteral("    ") + row;
                continue;
            }
        }
        // Blank entries are dropped.
        if (line.trimmed().isEmpty())
            continue;
        // A multi-line entry is split on LF or CR LF into separate report lines.
        for (const QString& part : line.split(QRegularExpression(QStringLiteral("\r?\n"))))
            rows << part;
    }
    QString summary;
    // There are four summaries, chosen by whether a table was named and whether an error was
    // marked; a named table with an error still reports its rows.
    if (!table.isEmpty() && !error)
        summary = tr2(QStringLiteral("The table [%1] was made from the example; rows written: %2."),
                      QStringLiteral("Таблица [%1] создана из примера; записано строк: %2.")).arg(table).arg(made);
    else if (!table.isEmpty())
        summary = tr2(QStringLiteral("The table [%1] was made from the example with errors (below); rows written: %2."),
                      QStringLiteral("Таблица [%1] создана из примера с ошибками (ниже); записано строк: %2."))
                      .arg(table).arg(made);
    else if (error)
        summary = tr2(QStringLiteral("The table was not made: the copy met an error (below); rows copied before "
                                     "it: %1."),
                      QStringLiteral("Таблица не создана: при копировании произошла ошибка (ниже); строк, "
                                     "скопированных до нее: %1.")).arg(made);
    else
        summary = tr2(QStringLiteral("No table was made from the example."),
                      QStringLiteral("Таблица из примера не создана."));
    // The summary always comes first, even when no row was parsed.
    return QStringList{summary} + rows;
}

QStringList readableReadBackLog(const ReadBackResult& result)
{
    // The total is the sum of the four counters: 3 written, 10 unchanged, 1 skipped and 0 failed
    // give 14.
    const int rows = result.written + result.unchanged + result.skipped + result.failed;
    QString summary = tr2(QStringLiteral("Rows read back: %1; changed in the table: %2; unchanged (not listed): %3; "
                                         "skipped: %4; failed: %5."),
                          QStringLiteral("Прочитано строк: %1; изменено в таблице: %2; без изменений (не показаны): %3; "
                                         "пропущено: %4; ошибок: %5."))
                          .arg(rows).arg(result.written).arg(result.unchanged).arg(result.skipped).arg(result.failed);
    if (result.readFailed)
        summary += tr2(QStringLiteral(" The spreadsheet could not be read to the end."),
                       QStringLiteral(" Электронную таблицу не удалось прочитать до конца."));
    // The log comes as groups of lines, one group a row, each closed by a
    // blank line. A row the sheet did not change says two things only:
    // its status matched and nothing changed.
    const QString same = tr2(QStringLiteral("] > Changes in this line was not. Skipping this line ..."),
                             QStringLiteral("] > Изменений в этой строке не было. Пропускаем эту строку ..."));
    QStringList shown{summary};
    QStringList group;
    // Matches a row mark such as "[TM_X=12] >": a bracketed name without brackets or "=", then
    // "=", digits, "]" and " >".
    static const QRegularExpression rowMark(QStringLiteral("\\[[^\\[\\]=]*=\\d+\\] >"));
    const auto flush = [&] {
        // In a group whose last line ends with the unchanged text, every line carrying the same
        // row mark is removed. When no mark is found, mark is empty and the whole group is kept.
        if (!group.isEmpty() && group.last().endsWith(same)) {
            // Only what is not about the unchanged row stays.
            const QString mark = rowMark.match(group.last()).captured(0);
            QStringList rest;
            for (const QString& line : std::as_const(group))
                if (mark.isEmpty() || !line.contains(mark))
                    rest << line;
            group = rest;
        }
        // Each group that still has lines is followed by one blank line.
        if (!group.isEmpty())
            shown << group << QString();
        group.clear();
    };
    for (const QString& line : result.log) {
        // A line of blanks only closes the current group.
        if (line.trimmed().isEmpty())
            flush();
        else
            group << line;
    }
    // The last group may have no blank line after it.
    flush();
    // Trailing blank lines are removed, but the summary is never removed.
    while (shown.size() > 1 && shown.last().isEmpty())
        shown.removeLast();
    return shown;
}

}  // namespace pelmora::exchange
