#pragma once
// The outline of a menu table: one text line per row, indented by the row's
// depth, and the loader that nests those lines into nodes. The tree window
// shows it and the tab-indented exports write it.
#include "store/Condition.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

namespace pelmora {

class Runner;

namespace fb {
struct ResultTable;
}

namespace exchange {

// A number as decimal text in its shortest form with the decimal separator
// of the locale (QLocale's default, the system's unless a test sets one):
// 12.5 gives "12,5" under a comma locale. NULL gives empty text.
QString decimalText(const QVariant& value);

// The outline line of row `row` of a menu table read with "SELECT *":
// (TM_Y - 1) TABs, "[" TM_X "]", "<" TM_STATUS ">", "    '" TM_NAME "'    ",
// then by status TAB-separated quantity, price and currency. Every value is
// cleaned of CR, LF and TAB.
QString outlineLine(const fb::ResultTable& table, int row);
QStringList outlineLines(const fb::ResultTable& table);

struct OutlineNode {
    QString text;     // the line without its leading TABs and blanks
    int parent = -1;  // index of the parent node; -1 at the top level
    int depth = 0;    // 0 at the top level
};

// The nodes in display order (pre-order): node i comes from line i.
struct Outline {
    QVector<OutlineNode> nodes;
    // False when the lines did not nest: every line is then a top-level
    // node ">   " + the clean line, and the operator is told once.
    bool nested = true;
    bool isEmpty() const { return nodes.isEmpty(); }
};

// Nests the lines by their leading TABs (or blanks). The first line is a
// top-level node whatever its indent; a further line is the next sibling
// of the node before it at the same indent, its first child one indent
// deeper, and the next sibling of the nearest ancestor at no deeper indent
// when it is shallower. A line two or more indents deeper than the node
// before it makes the whole load fail (the flat list).
Outline loadOutline(const QStringList& lines);

// The icon of a node: 1 menu ("<M+>", "<M->"), 2 text, 3 picture, 4 WAP
// link ("<W>"), 5 anything else; tested in this order.
int nodeIcon(const QString& text);

// The row's TM_X written in a node's text: the number between the first
// "[" and the first "]"; 0 when there is none.
int lineNumberOf(const QString& text);

// The outline as the tab-indented exports write it: per node one TAB per
// depth, its text and CR LF, in Windows-1251.
QByteArray tabIndentedText(const Outline& outline);

// The two filters of the tree window on the row with TM_X = x: its main
// line and every row sharing that main line; the rows whose main line it
// is. `table` must be a checked menu table name.
// A condition as SQL with its values written in (texts quoted, their quotes
// doubled): for people to read, never for running.
QString conditionText(const Condition& condition);

Condition familyFilter(const QString& table, int x);
Condition subgroupFilter(int x);

// The HTML page of the rows of `table` under `filter`, as lines (a file
// joins them with CR LF, in Windows-1251). Every value is escaped; links
// and picture sources use the clean path. Reads the rows and their
// overflow text in one operation on `runner`.
QStringList treeHtmlLines(Runner& runner, const QString& table, const Condition& filter);

// Escapes &, <, > and " for HTML text and attribute values.
QString htmlEscape(const QString& text);

// Writes `lines` joined by CR LF (each line followed by one) in
// Windows-1251, replacing the file. The error text when it cannot.
std::optional<QString> writeLines(const QString& path, const QStringList& lines);
std::optional<QString> writeBytes(const QString& path, const QByteArray& bytes);

}  // namespace exchange
}  // namespace pelmora
