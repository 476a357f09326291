// The outline of a menu table without a database: the line of a row, the
// loader's nesting rules and its flat fallback, node icons, the
// tab-indented export and HTML escaping.
#include "exchange/TreeOutline.h"
#include "platform/Cp1251.h"
#include "store/Firebird.h"

#include <QLocale>
#include <QTest>

using namespace pelmora;
using namespace pelmora::exchange;

namespace {

// The horizontal tab, which indented() repeats to mark depth, matching the "\t" in the expected
// lines below.
const QChar kTab(9);

// Every row vector below lists its nine values in this column order; only TM_CINA, the price,
// carries a nonzero scale, 2.
fb::ResultTable menuRows(const QVector<QVector<QVariant>>& rows)
{
    fb::ResultTable table;
    table.columns = {"TM_X", "TM_Y", "TM_XMAIN", "TM_STATUS", "TM_NAME", "TM_PATH", "TM_KIL", "TM_CINA", "TM_VALUTA"};
    table.scales = {0, 0, 0, 0, 0, 0, 0, 2, 0};
    table.rows = rows;
    return table;
}

// Parents by node, -1 at the top.
QList<int> parents(const Outline& outline)
{
    // Gathering the parent index of each node in node order lets one QCOMPARE check the whole
    // shape of the tree.
    QList<int> result;
    for (const OutlineNode& node : outline.nodes)
        result << node.parent;
    return result;
}

// One numbered line per level, with level - 1 leading tabs; for example, levels {1, 3} give
// "[1]<M+>    'n'    " and "\t\t[2]<M+>    'n'    ".
QStringList indented(const QList<int>& levels)
{
    QStringList lines;
    int x = 1;
    for (int level : levels)
        lines << QString(level - 1, kTab) + QStringLiteral("[%1]<M+>    'n'    ").arg(x++);
    return lines;
}

}  // namespace

class TestTreeOutline : public QObject {
    Q_OBJECT

private slots:
    // Two tests set the Russian locale for the comma decimal, and resetting to C here keeps that
    // from changing later tests' numbers.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void nesting_data()
    {
        QTest::addColumn<QList<int>>("levels");
        QTest::addColumn<QList<int>>("parents");
        // In "1 2 3 2 1", node 3 (level 2) goes back under node 0, and node 4 (level 1) is top
        // level again with -1.
        QTest::newRow("1 2 3 2 1") << QList<int>{1, 2, 3, 2, 1} << QList<int>{-1, 0, 1, 0, -1};
        // Even a first line that is already indented is taken as a root, and the next line of the
        // same level nests under it.
        QTest::newRow("first line is top level") << QList<int>{2, 2} << QList<int>{-1, 0};
        // Dropping from level 4 to level 2 puts node 4 under node 0, and the level-3 line after it
        // hangs under node 4.
        QTest::newRow("climb two levels") << QList<int>{1, 2, 3, 4, 2, 3} << QList<int>{-1, 0, 1, 2, 0, 4};
        QTest::newRow("first line indented, then back to the top") << QList<int>{2, 2, 1} << QList<int>{-1, 0, -1};
        QTest::newRow("siblings at the top") << QList<int>{1, 1, 1} << QList<int>{-1, -1, -1};
    }
    void nesting()
    {
        QFETCH(QList<int>, levels);
        QFETCH(QList<int>, parents);
        const Outline outline = loadOutline(indented(levels));
        QVERIFY(outline.nested);
        QCOMPARE(::parents(outline), parents);
        QCOMPARE(outline.nodes.at(0).text, QStringLiteral("[1]<M+>    'n'    "));
    }

    void jumpOfTwoLevelsGivesTheFlatList()
    {
        // Levels 1 then 3 skip a level, so the loader gives up nesting: every node is top level,
        // and its tabs become a ">   " prefix.
        const QStringList lines = indented({1, 3});
        const Outline outline = loadOutline(lines);
        QVERIFY(!outline.nested);
        QCOMPARE(outline.nodes.size(), 2);
        QCOMPARE(outline.nodes.at(1).text, QStringLiteral(">   [2]<M+>    'n'    "));
        QCOMPARE(outline.nodes.at(1).parent, -1);
        // The flat list exports without indents; its TABs are gone.
        QCOMPARE(tabIndentedText(outline),
                 QByteArray(">   [1]<M+>    'n'    \r\n>   [2]<M+>    'n'    \r\n"));
    }

    void lineOfEachStatus_data()
    {
        QTest::addColumn<QVector<QVariant>>("row");
        QTest::addColumn<QString>("line");
        // A default QVariant stands for a NULL column.
        const QVariant null;
        QTest::newRow("menu at depth 1")
            << QVector<QVariant>{1, 1, 0, "M+", "Main", "about", null, null, null}
            << QStringLiteral("[1]<M+>    'Main'    ");
        // Under the Russian locale, 12.5 prints as "12,5"; depth 3 gives two tabs, then the price
        // and the currency follow as tab-separated fields.
        QTest::newRow("CV+ at depth 3, comma locale")
            << QVector<QVariant>{7, 3, 2, "CV+", "Tea", null, null, 12.5, "EUR"}
            << QStringLiteral("\t\t[7]<CV+>    'Tea'    \t12,5\tEUR");
        // A NULL price still leaves one trailing tab, so the empty field keeps its separator.
        QTest::newRow("K- with NULL quantity") << QVector<QVariant>{3, 2, 1, "K-", "Cup", null, null, null, null}
                                               << QStringLiteral("\t[3]<K->    'Cup'    \t");
        // A price of 3.0 prints as "3", and the quantity 5 comes before it.
        QTest::newRow("KCV- whole price") << QVector<QVariant>{4, 2, 1, "KCV-", "Pot", null, 5, 3.0, "UAH"}
                                          << QStringLiteral("\t[4]<KCV->    'Pot'    \t5\t3\tUAH");
        // CR, LF and tab are dropped from the name, so it cannot split the line or its cells.
        QTest::newRow("name with a line break and a tab")
            << QVector<QVariant>{2, 2, 1, "T+", QStringLiteral("two\r\nlines\there"), "x", null, null, null}
            << QStringLiteral("\t[2]<T+>    'twolineshere'    ");
        // The path column, even with its trailing CRLF, never reaches the line.
        QTest::newRow("Cyrillic W") << QVector<QVariant>{5, 2, 1, "W", QStringLiteral("Сайт"), "http://a\r\n", null, null, null}
                                    << QStringLiteral("\t[5]<W>    'Сайт'    ");
    }
    void lineOfEachStatus()
    {
        QFETCH(QVector<QVariant>, row);
        QFETCH(QString, line);
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(outlineLine(menuRows({row}), 0), line);
    }

    void cvRowFillsThreeFurtherCellsInTheSpreadsheetFile()
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        const fb::ResultTable rows = menuRows({{1, 1, 0, "M+", "Menu", QVariant(), QVariant(), QVariant(), QVariant()},
                                               {2, 2, 1, "CV+", "Tea", QVariant(), QVariant(), 12.5, "EUR"}});
        // Rows go through outlineLines, loadOutline and tabIndentedText, so the export is checked
        // as the three steps produce it, with CRLF line ends.
        const QByteArray bytes = tabIndentedText(loadOutline(outlineLines(rows)));
        QCOMPARE(bytes, QByteArray("[1]<M+>    'Menu'    \r\n\t[2]<CV+>    'Tea'    \t12,5\tEUR\r\n"));
        // After trimming the CR, a tab split of the child line gives the name part, the price and
        // the currency as separate cells.
        const QList<QByteArray> cells = bytes.split('\n').at(1).trimmed().split('\t');
        QCOMPARE(cells.size(), 3);  // name part, price, currency
    }

    void exportIsWindows1251()
    {
        const fb::ResultTable rows = menuRows({{1, 1, 0, "M+", QStringLiteral("Меню"), QVariant(), QVariant(), QVariant(), QVariant()}});
        // The bytes are Windows-1251, and an empty Outline exports nothing.
        QCOMPARE(tabIndentedText(loadOutline(outlineLines(rows))),
                 cp1251::encode(QStringLiteral("[1]<M+>    'Меню'    \r\n")));
        QCOMPARE(tabIndentedText(Outline()), QByteArray());
    }

    void icons_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        // The status inside the angle brackets picks the icon: M is 1, T is 2, R is 3, W is 4 and
        // KCV is 5.
        QTest::newRow("menu") << "[1]<M->    'a'    " << 1;
        QTest::newRow("text") << "[1]<T+>    'a'    " << 2;
        QTest::newRow("picture") << "[1]<R->    'a'    " << 3;
        QTest::newRow("wap") << "[1]<W>    'a'    " << 4;
        QTest::newRow("price") << "[1]<KCV+>    'a'    \t1\t2\tUAH" << 5;
        // The menu check runs first, so "<M+>" inside the quoted name wins over the real <W>
        // status.
        QTest::newRow("menu test comes first") << "[1]<W>    '<M+>'    " << 1;
    }
    void icons()
    {
        QFETCH(QString, text);
        QFETCH(int, icon);
        QCOMPARE(nodeIcon(text), icon);
    }

    void lineNumbers()
    {
        // Only the first bracketed number counts, and the ">   " prefix of the flat list is
        // skipped; a line without one gives 0.
        QCOMPARE(lineNumberOf(QStringLiteral("[12]<M+>    '[3]'    ")), 12);
        QCOMPARE(lineNumberOf(QStringLiteral(">   [4]<T+>    'a'    ")), 4);
        QCOMPARE(lineNumberOf(QStringLiteral("no number")), 0);
    }

    void escaping()
    {
        // <, >, " and & are replaced, while the single quote stays as it is.
        QCOMPARE(htmlEscape(QStringLiteral("<script>alert(\"x\" & 'y')</script>")),
                 QStringLiteral("&lt;script&gt;alert(&quot;x&quot; &amp; 'y')&lt;/script&gt;"));
    }

    void shortestDecimals()
    {
        // Under the C locale that cleanup restores, the shortest form is used: no trailing zeros,
        // no exponent, and empty text for NULL.
        QCOMPARE(decimalText(QVariant()), QString());
        QCOMPARE(decimalText(12.5), QStringLiteral("12.5"));
        QCOMPARE(decimalText(1234567.89), QStringLiteral("1234567.89"));
        QCOMPARE(decimalText(7.0), QStringLiteral("7"));
    }
};

// No widgets are needed here, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestTreeOutline)
#include "test_tree_outline.moc"
