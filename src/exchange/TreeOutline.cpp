/*
 * Turns menu table rows into text and back. Each row becomes a tab-indented outline line, with its
 * depth taken from TM_Y and its number columns chosen by status. loadOutline rebuilds a
 * parent/depth tree from indented lines and falls back to a flat list when the indentation jumps.
 * tabIndentedText writes that tree back out as cp1251 text, and nodeIcon and lineNumberOf read a
 * status tag and a line number out of a node's text. treeHtmlLines queries rows and their
 * TABLETEXT chunks through a runner and builds an HTML page with a nested contents list and one
 * section per row; writeLines and writeBytes save such output through a QSaveFile.
 */
#include "exchange/TreeOutline.h"

#include "menu/MenuModel.h"
#include "platform/Cp1251.h"
#include "platform/DateTimeText.h"
#include "platform/Language.h"
#include "store/DataModule.h"
#include "store/Firebird.h"

#include <QHash>
#include <QLocale>
#include <QSaveFile>

namespace pelmora::exchange {

namespace {

const QChar kTab(9);

QString cell(const fb::ResultTable& table, int row, const char* column)
{
    // A NULL column reads as an empty string rather than as QVariant's own text.
    const QVariant value = table.value(row, QLatin1String(column));
    return value.isNull() ? QString() : value.toString();
}

// Both tabs and spaces count as one indent step each, so a line indented with two spaces has the
// same level as one indented with two tabs.
int indentOf(const QString& line)
{
    int n = 0;
    while (n < line.size() && (line[n] == kTab || line[n] == QLatin1Char(' ')))
        ++n;
    return n;
}

}  // namespace

QString decimalText(const QVariant& value)
{
    // NULL gives an empty cell; a value that is not a number is shown as its own text.
    if (value.isNull())
        return QString();
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok)
        return value.toString();
    // Formats in the C locale with the shortest digits that round-trip, then swaps in the user's
    // decimal point. For example, 12.5 becomes "12.5", or "12,5" where the locale uses a comma.
    QString text = QLocale::c().toString(number, 'f', QLocale::FloatingPointShortest);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

QString outlineLine(const fb::ResultTable& table, int row)
{
    using menu::cleanPath;
    const int y = table.value(row, QStringLiteral("TM_Y")).toInt();
    const QString status = cleanPath(cell(table, row, "TM_STATUS"));
    // The indent is TM_Y - 1 tabs, so levels 0 and 1 both start at the margin.
    QString line(std::max(0, y - 1), kTab);
    line += QLatin1Char('[') + cleanPath(cell(table, row, "TM_X")) + QStringLiteral("]<") + status
        + QStringLiteral(">    '") + cleanPath(cell(table, row, "TM_NAME")) + QStringLiteral("'    ");
    const QString kil = cleanPath(cell(table, row, "TM_KIL"));
    const QString cina = cleanPath(decimalText(table.value(row, QStringLiteral("TM_CINA"))));
    const QString valuta = cleanPath(cell(table, row, "TM_VALUTA"));
    // Only the K, CV and KCV statuses get number columns, each after a tab. For example, y=3,
    // x=12, status K+, name Tea, TM_KIL 5 gives two tabs, then [12]<K+>    'Tea'    , then a tab
    // and 5. Any other status ends after the name and its four spaces.
    if (status == QLatin1String("K+") || status == QLatin1String("K-"))
        line += kTab + kil;
    else if (status == QLatin1String("CV+") || status == QLatin1String("CV-"))
        line += kTab + cina + kTab + valuta;
    else if (status == QLatin1String("KCV+") || status == QLatin1String("KCV-"))
        line += kTab + kil + kTab + cina + kTab + valuta;
    return line;
}

QStringList outlineLines(const fb::ResultTable& table)
{
    QStringList lines;
    lines.reserve(table.size());
    for (int row = 0; row < table.size(); ++row)
        lines << outlineLine(table, row);
    return lines;
}

Outline loadOutline(const QStringList& lines)
{
    Outline outline;
    // levels[i] is the raw indent of nodes[i], kept apart from depth because the two differ
    // whenever indentation skips or mixes.
    QVector<int> levels;  // the indent each node was placed by
    for (const QString& line : lines) {
        const int level = indentOf(line);
        OutlineNode node{line.mid(level), -1, 0};
        if (outline.nodes.isEmpty()) {
            levels << 0;  // the first line is top level whatever its indent
            outline.nodes << node;
            continue;
        }
        const int previous = outline.nodes.size() - 1;
        const int previousLevel = levels.last();
        // A jump of two or more levels past the previous line has no parent to hang from, so the
        // whole input is treated as unnested.
        if (level >= previousLevel + 2) {
            outline.nested = false;
            break;
        }
        if (level == previousLevel + 1) {
            node.parent = previous;
        } else if (level == previousLevel) {
            node.parent = outline.nodes[previous].parent;
        } else {
            // Climbs from the previous line's parent while the ancestor sits deeper than this
            // line, then makes this line that ancestor's sibling. For indents 0,1,2,1 the last
            // line climbs to node 1 and takes its parent, node 0; for indents 0,1,2,0 it reaches
            // node 0 and becomes top level.
            int ancestor = outline.nodes[previous].parent;
            while (ancestor >= 0 && levels[ancestor] > level)
                ancestor = outline.nodes[ancestor].parent;
            node.parent = ancestor < 0 ? -1 : outline.nodes[ancestor].parent;
        }
        node.depth = node.parent < 0 ? 0 : outline.nodes[node.parent].depth + 1;
        levels << level;
        outline.nodes << node;
    }
    // In the flat fallback every line, including those already placed, becomes a top-level node
    // with a ">   " marker.
    if (!outline.nested) {
        outline.nodes.clear();
        for (const QString& line : lines)
            outline.nodes << OutlineNode{QStringLiteral(">   ") + menu::cleanPath(line), -1, 0};
    }
    return outline;
}

int nodeIcon(const QString& text)
{
    // The first tag found anywhere in the text decides the icon, checked in the order M, T, R, W;
    // anything else gets 5.
    const auto has = [&text](const char* code) { return text.contains(QLatin1String(code)); };
    if (has("<M+>") || has("<M->"))
        return 1;
    if (has("<T+>") || has("<T->"))
        return 2;
    if (has("<R+>") || has("<R->"))
        return 3;
    if (has("<W>"))
        return 4;
    return 5;
}

int lineNumberOf(const QString& text)
{
    const qsizetype open = text.indexOf(QLatin1Char('['));
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    // Reads the text between the first '[' and the first ']'. A missing or reversed bracket pair,
    // or text that is not an integer, yields 0; for example, "\t[12]<K+>" gives 12.
    if (open < 0 || close <= open)
        return 0;
    return text.mid(open + 1, close - open - 1).trimmed().toInt();
}

QByteArray tabIndentedText(const Outline& outline)
{
    QString text;
    // Depth rather than the original indent sets the tabs, so space-indented input comes back
    // tab-indented with one tab per level.
    for (const OutlineNode& node : outline.nodes)
        text += QString(node.depth, kTab) + node.text + QStringLiteral("\r\n");
    return cp1251::encode(text);
}

// The result is for display only. Each '?' is replaced in order by the next parameter: NULL as
// NULL, a string in single quotes with its quotes doubled, anything else as its text. A '?' beyond
// the parameters is kept as is.
QString conditionText(const Condition& condition)
{
    QString text;
    qsizetype next = 0;
    for (QChar c : condition.sql) {
        if (c != QLatin1Char('?') || next >= condition.params.size()) {
            text += c;
            continue;
        }
        const QVariant& value = condition.params.at(next++);
        if (value.isNull())
            text += QStringLiteral("NULL");
        else if (value.typeId() == QMetaType::QString)
            text += QLatin1Char('\'') + value.toString().replace(QLatin1Char('\''), QStringLiteral("''"))
                    + QLatin1Char('\'');
        else
            text += value.toString();
    }
    return text;
}

Condition familyFilter(const QString& table, int x)
{
    Condition filter;
    // Picks line x's main line, that is, the row whose TM_X is x's TM_XMAIN, together with every
    // row that shares x's TM_XMAIN. The table name fills both subqueries, and x is bound twice.
    filter.sql = QStringLiteral("WHERE (TM_X = (SELECT TM_XMAIN FROM %1 WHERE TM_X = ?)) OR "
                                "(TM_XMAIN IN (SELECT TM_XMAIN FROM %1 WHERE TM_X = ?))")
                     .arg(table);
    filter.params = {x, x};
    filter.display = tr2(QStringLiteral("the main line of line %1 and the lines of its group"),
                         QStringLiteral("главная строка строки %1 и строки её группы"))
                         .arg(x);
    return filter;
}

Condition subgroupFilter(int x)
{
    Condition filter;
    // Picks the rows whose TM_XMAIN is x.
    filter.sql = QStringLiteral("WHERE (TM_XMAIN = ?)");
    filter.params = {x};
    filter.display = tr2(QStringLiteral("the subgroup of line %1"), QStringLiteral("подгруппа строки %1")).arg(x);
    return filter;
}

// Only &, <, > and " are escaped; the page quotes its attributes with double quotes.
QString htmlEscape(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

namespace {

// A link target as the page writes it: the clean path, escaped; a target
// that would run script when followed becomes "#".
QString linkTarget(const QString& fullText)
{
    const QString path = menu::cleanPath(fullText);
    QString scheme;
    // The scheme is the text before the first ':', lowercased, with whitespace and control
    // characters dropped. For example, "Java Script:..." still reads as javascript.
    for (const QChar c : path) {
        if (c == QLatin1Char(':'))
            break;
        if (!c.isSpace() && !c.isNull() && c.unicode() >= 32)
            scheme += c.toLower();
    }
    if (path.contains(QLatin1Char(':'))
        && (scheme == QLatin1String("javascript") || scheme == QLatin1String("vbscript")
            || scheme == QLatin1String("data")))
        return QStringLiteral("#");
    return htmlEscape(path);
}

struct Labels {
    QString top, lineNumber, menuText, text, picture, url, kDescription, kNumber, description,
        number, price, currency;
};

Labels labels()
{
    // The Russian or English captions, each an opening <p> or a link fragment that labelled()
    // closes.
    if (russian()) {
        return {QStringLiteral("<a href=#headmain>Наверх</a><br>"), QStringLiteral("<p>номер строки : "),
                QStringLiteral("<p>Описание           : "), QStringLiteral("<p>Текст                     : "),
                QStringLiteral("<p>Путь к рисунку  : "), QStringLiteral("<p>URL адрес              : "),
                QStringLiteral("<p>Описание        : "), QStringLiteral("<p>Количество      : "),
                QStringLiteral("<p>Описание        : "), QStringLiteral("<p>Количество      : "),
                QStringLiteral("<p>Цена            : "), QStringLiteral("<p>Валюта          : ")};
    }
    return {QStringLiteral("<a href=#headmain>Top</a><br>"), QStringLiteral("<p>line number : "),
            QStringLiteral("<p>Description          : "), QStringLiteral("<p>Text            : "),
            QStringLiteral("<p>The path to the picture : "), QStringLiteral("<p>URL address        : "),
            QStringLiteral("<p>Description    : "), QStringLiteral("<p>Number         : "),
            QStringLiteral("<p>Description     : "), QStringLiteral("<p>Number          : "),
            QStringLiteral("<p>Price           : "), QStringLiteral("<p>Currency        : ")};
}

}  // namespace

QStringList treeHtmlLines(Runner& runner, const QString& table, const Condition& filter)
{
    const fb::ResultTable rows = runner.select(
        {QStringLiteral("SELECT * FROM ") + table, filter.sql, QStringLiteral("ORDER BY TM_X")},
        filter.params);
    // Overflow text lives in TABLETEXT chunks keyed by TT_NMAIN, which is compared with TM_X.
    // TT_NP order makes the concatenation below rebuild the text in sequence.
    const fb::ResultTable chunks = runner.select(
        {QStringLiteral("SELECT TT_NMAIN, TT_TEXT FROM TABLETEXT"), QStringLiteral("WHERE (TT_NAMETABLE = ?)"),
         QStringLiteral("ORDER BY TT_NMAIN, TT_NP")},
        {table});
    QHash<int, QString> overflow;
    for (const auto& chunk : chunks.rows)
        overflow[chunk.at(0).toInt()] += chunk.at(1).toString();

    // The page declares windows-1251, which matches the encoding writeLines uses.
    QStringList html{QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">"),
                     QStringLiteral("<HTML>"),
                     QStringLiteral("<HEAD>"),
                     QStringLiteral("<meta charset=\"windows-1251\">"),
                     QStringLiteral("<TITLE>Pelmora</TITLE>"),
                     QStringLiteral("</HEAD>"),
                     QStringLiteral("<BODY BGCOLOR=\"#dcdcdc\" TEXT=\"#000000\">"),
                     QStringLiteral("<h5>Table : [") + htmlEscape(table) + QStringLiteral("]</h5>"),
                     QStringLiteral("<h5>SQL : [") + htmlEscape(conditionText(filter)) + QStringLiteral("]</h5>"),
                     QStringLiteral("<h5>DataTime : [") + htmlEscape(datetime::nowText())
                         + QStringLiteral("]</h5>"),
                     QStringLiteral("<hr>"),
                     QStringLiteral("<a name=headmain>")};

    // The contents list links each row to its #head<x> anchor, nested in y-1 <dl><dd> wrappers.
    // Level 1 puts a space after the bracket, deeper levels do not, and rows with TM_Y below 1 are
    // left out.
    for (int row = 0; row < rows.size(); ++row) {
        const int x = rows.value(row, QStringLiteral("TM_X")).toInt();
        const int y = rows.value(row, QStringLiteral("TM_Y")).toInt();
        const QString s = htmlEscape(cell(rows, row, "TM_STATUS"));
        const QString n = htmlEscape(cell(rows, row, "TM_NAME"));
        const QString link = QStringLiteral("<a href=#head%1>%1. [").arg(x) + s;
        if (y == 1)
            html << QStringLiteral("<dl>") + link + QStringLiteral("] ") + n + QStringLiteral("</a></dl>");
        else if (y > 1)
            html << QStringLiteral("<dl><dd>").repeated(y - 1) + link + QStringLiteral("]") + n
                    + QStringLiteral("</a>") + QStringLiteral("</dl>").repeated(y - 1);
    }

    const Labels label = labels();
    for (int row = 0; row < rows.size(); ++row) {
        const int x = rows.value(row, QStringLiteral("TM_X")).toInt();
        const QString status = cell(rows, row, "TM_STATUS");
        const QString n = htmlEscape(cell(rows, row, "TM_NAME"));
        // The full text is TM_PATH followed by the row's chunks; for example, "abc" with chunks
        // "de" and "f" gives "abcdef".
        const QString fullText = cell(rows, row, "TM_PATH") + overflow.value(x);
        const QString t = htmlEscape(fullText);
        const QVariant kil = rows.value(row, QStringLiteral("TM_KIL"));
        // NULL quantities show as 0 and NULL prices as "0", unlike the blank cells of the outline.
        const QString k = QString::number(kil.isNull() ? 0 : kil.toLongLong());
        const QVariant cina = rows.value(row, QStringLiteral("TM_CINA"));
        const QString p = htmlEscape(decimalText(cina.isNull() ? QVariant(0.0) : cina));
        const QString c = htmlEscape(cell(rows, row, "TM_VALUTA"));
        const QString heading = QStringLiteral("<h1>") + n + QStringLiteral("</h1>");
        const auto labelled = [](const QString& text, const QString& value) {
            return text + value + QStringLiteral("</p>");
        };

        html << QStringLiteral("<hr>") << QStringLiteral("<a name=head%1>").arg(x) << label.top
             << label.lineNumber + QString::number(x) + QStringLiteral("</p>");
        const auto is = [&status](const char* a, const char* b) {
            return status == QLatin1String(a) || status == QLatin1String(b);
        };
        // Every row gets an anchor, a top link and its number. The fields that follow depend on
        // the unescaped status, and an unknown status gets nothing more.
        if (is("M+", "M-")) {
            html << heading << labelled(label.menuText, t);
        } else if (is("T+", "T-")) {
            html << heading << labelled(label.text, t);
        } else if (is("R+", "R-")) {
            html << heading << labelled(label.picture, t)
                 << QStringLiteral("<IMG src=\"") + linkTarget(fullText) + QStringLiteral("\" WIDTH=\"150\" HEIGHT=\"150\" ALT=\"")
                        + n + QStringLiteral("\" HSPACE=\"10\" ALIGN=\"top\"><br>");
        } else if (status == QLatin1String("W")) {
            html << heading << labelled(label.url, t)
                 << QStringLiteral("<a href=\"") + linkTarget(fullText) + QStringLiteral("\">") + n
                        + QStringLiteral("</a><br>");
        } else if (is("K+", "K-")) {
            html << heading << labelled(label.kDescription, t) << labelled(label.kNumber, k);
        } else if (is("CV+", "CV-")) {
            html << heading << labelled(label.description, t) << labelled(label.price, p)
                 << labelled(label.currency, c);
        } else if (is("KCV+", "KCV-")) {
            html << heading << labelled(label.description, t) << labelled(label.number, k)
                 << labelled(label.price, p) << labelled(label.currency, c);
        }
    }
    html << QStringLiteral("</BODY>") << QStringLiteral("</HTML>");
    return html;
}

std::optional<QString> writeBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit. On any failure
    // the target is left as it was, and the error text is returned.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return file.errorString();
    return std::nullopt;
}

std::optional<QString> writeLines(const QString& path, const QStringList& lines)
{
    // Encoded line by line: no second copy of the whole text is made.
    QByteArray bytes;
    // Every line, the last included, ends in CR LF.
    for (const QString& line : lines) {
        bytes += cp1251::encode(line);
        bytes += "\r\n";
    }
    return writeBytes(path, bytes);
}

}  // namespace pelmora::exchange
