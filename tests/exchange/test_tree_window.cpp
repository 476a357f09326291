// The tree window on a real database, offscreen: the outline built from the
// view, the detail pages, grid and tree keeping one position, the record
// editor's tree check, the filters, the move items, the exports, and the
// example commands of the data panel.
#include "ExchangeFixture.h"
#include "ScriptedDialogs.h"

#include "exchange/ExampleFile.h"
#include "exchange/TreeOutline.h"
#include "exchange/ui/ExampleCommands.h"
#include "exchange/ui/TreeWindow.h"
#include "menu/LineMoves.h"
#include "menu/RecordEditing.h"
#include "menu/TableSearch.h"
#include "menu/ui/DataPanel.h"

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace pelmora;
using namespace pelmora::exchange;
using test::ExchangeDatabase;

namespace {

const QVariant null;

// TABLEMAIN with one row of each page and a nested outline:
// 1 M+ / 2 M- / 3 T+, 4 R+ (under 2) / 5 R-, 6 W, 7 CV+, 8 W (under 1).
struct TreeFixture {
    TreeFixture()
    {
        picture = db.home.file("IMG/pic.png");
        QDir().mkpath(db.home.file("IMG"));
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(picture);
        longText = QString(1400, 'a') + "\r\nend";
        const QString t = "TABLEMAIN";
        db.addRow(t, {1, 1, 0, "M+", "Menu", "top"});
        db.addRow(t, {2, 2, 1, "M-", "Sub", ""});
        db.addRow(t, {3, 3, 2, "T+", "Text", longText});
        db.addRow(t, {4, 3, 2, "R+", "Pic", picture + "\r\n"});
        db.addRow(t, {5, 2, 1, "R-", "Bad pic", "nowhere/none.png\r\n"});
        db.addRow(t, {6, 2, 1, "W", "Link", "http://example.org/\r\n"});
        db.addRow(t, {7, 2, 1, "CV+", "<script>alert(1)</script>", "", null, 12.5, "EUR"});
        db.addRow(t, {8, 2, 1, "W", "JS", "javascript:alert(1)"});
        db.data.TABLE_MAIN.open();
    }
    QTreeWidgetItem* node(int position) { return form.outline()->topLevelItemCount() ? items().value(position) : nullptr; }
    QList<QTreeWidgetItem*> items()
    {
        QList<QTreeWidgetItem*> all;
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            all << item;
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i));
        };
        for (int i = 0; i < form.outline()->topLevelItemCount(); ++i)
            walk(form.outline()->topLevelItem(i));
        return all;
    }
    template <typename W>
    W* child(const char* name) { return form.findChild<W*>(QLatin1String(name)); }

    test::ScriptedDialogs dialogs;
    test::RecordingShell shell;
    ExchangeDatabase db;
    TForm8 form{db.state};
    QString picture;
    QString longText;
};

// The names of the rows a view shows, in order.
QStringList names(const View& view)
{
    QStringList shown;
    for (int row = 0; row < view.table().size(); ++row)
        shown << view.table().value(row, "TM_NAME").toString();
    return shown;
}

QStringList allNames(ExchangeDatabase& db)
{
    QStringList all;
    for (const auto& row : db.sql({"SELECT TM_NAME FROM TABLEMAIN ORDER BY TM_X"}).rows)
        all << row.at(0).toString();
    return all;
}

}  // namespace

class TestTreeWindow : public QObject {
    Q_OBJECT

private slots:
    void openShowsTheGridRowAndTheEditorAsksTheRealWindow()
    {
        TreeFixture f;
        View& view = f.db.data.TABLE_MAIN;
        menu::RecordEditing editing(f.db.state);
        editing.setTreeWindow(&f.form);
        view.moveTo(3);
        f.form.open();
        QVERIFY(f.form.treeShown());
        QCOMPARE(f.form.nodeCount(), 8);
        // The grid's row 3 is the selected node, and its details show.
        QCOMPARE(f.form.selectedNode(), 2);
        QCOMPARE(view.recNo(), 3);
        QCOMPARE(f.form.currentPage(), QStringLiteral("TEXT"));
        QCOMPARE(f.child<QPlainTextEdit>("Memo1")->toPlainText(), QString(f.longText).replace("\r\n", "\n"));
        // Tree and grid agree: the editor goes on to its question.
        f.dialogs.queueAnswer(false);
        QVERIFY(!editing.remove());
        QVERIFY(f.dialogs.messages.isEmpty());
        QCOMPARE(f.dialogs.questions.size(), 1);

        // The tree disagrees with the grid: the editor refuses.
        f.form.selectNode(0);
        QVERIFY(!editing.remove());
        QCOMPARE(f.dialogs.messages, QStringList{menu::RecordEditing::treeMismatchText()});
        QCOMPARE(f.dialogs.questions.size(), 1);

        // The operator selects node 2: the grid follows.
        f.form.outline()->setCurrentItem(f.node(2));
        QCOMPARE(view.recNo(), 3);
        QCOMPARE(f.form.selectedNode(), 2);

        f.form.hide();
        QVERIFY(!f.form.treeShown());
    }

    void outlineNestsWithIcons()
    {
        TreeFixture f;
        f.form.open();
        QTreeWidget* tree = f.form.outline();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* top = tree->topLevelItem(0);
        QCOMPARE(top->text(0), QStringLiteral("[1]<M+>    'Menu'    "));
        QCOMPARE(top->childCount(), 5);
        QCOMPARE(top->child(0)->childCount(), 2);
        QCOMPARE(top->child(3)->text(0), QStringLiteral("[7]<CV+>    '<script>alert(1)</script>'    \t12.5\tEUR"));
        QVERIFY(top->child(0)->isExpanded());
        for (QTreeWidgetItem* item : f.items())
            QVERIFY(!item->icon(0).isNull());
        // Two icons of different kinds are drawn differently.
        QVERIFY(top->icon(0).pixmap(16).toImage() != top->child(3)->icon(0).pixmap(16).toImage());
        QVERIFY(f.dialogs.messages.isEmpty());
    }

    void gridAndTreeKeepOnePositionAndThePagesFollow()
    {
        TreeFixture f;
        View& view = f.db.data.TABLE_MAIN;
        f.form.open();
        view.moveTo(4);
        QCOMPARE(f.form.selectedNode(), 3);
        QCOMPARE(f.form.currentPage(), QStringLiteral("IMG"));
        QVERIFY(!f.child<QLabel>("Image1")->pixmap().isNull());
        QVERIFY(f.child<QLabel>("Label5")->isHidden());

        view.moveTo(5);
        QCOMPARE(f.form.currentPage(), QStringLiteral("IMG"));
        QVERIFY(f.child<QLabel>("Image1")->isHidden());
        QCOMPARE(f.child<QLabel>("Label5")->text(), QStringLiteral("Wrong path to the picture"));

        view.moveTo(6);
        QCOMPARE(f.form.currentPage(), QStringLiteral("WAP"));
        QCOMPARE(f.child<QLineEdit>("Edit1")->text(), QStringLiteral("http://example.org/"));

        f.form.outline()->setCurrentItem(f.node(6));  // the operator picks row 7
        QCOMPARE(view.recNo(), 7);
        QCOMPARE(f.form.currentPage(), QStringLiteral("CINNIK"));
        QCOMPARE(f.child<QLabel>("StaticText1")->text(), QString());
        // The price as the grid shows it.
        QCOMPARE(f.child<QLabel>("StaticText2")->text(), QStringLiteral("12.50"));
        QCOMPARE(f.child<QLabel>("StaticText3")->text(), QStringLiteral("EUR"));

        // Go to the row: from the first record forward by the node's position.
        view.moveTo(1);
        f.form.outline()->setCurrentItem(f.node(1));
        view.moveTo(8);
        f.form.selectNode(1);
        f.form.N1Click();
        QCOMPARE(view.recNo(), 2);

        // The grid's double-click selects the grid's row in the tree.
        f.form.selectNode(0);
        f.form.gridDoubleClicked();
        QCOMPARE(f.form.selectedNode(), 1);
        f.form.hide();
        f.form.selectNode(5);
        f.form.gridDoubleClicked();
        QCOMPARE(f.form.selectedNode(), 5);
    }

    void levelsThatDoNotNestGiveAFlatListAndOneMessage()
    {
        test::ScriptedDialogs dialogs;
        ExchangeDatabase db;
        db.addRow("TABLEMAIN", {1, 1, 0, "M+", "Menu", ""});
        db.addRow("TABLEMAIN", {2, 3, 1, "T+", "Deep", "x"});
        db.addRow("TABLEMAIN", {3, 2, 1, "T+", "Next", "x"});
        db.data.TABLE_MAIN.open();
        TForm8 form(db.state);
        form.open();
        QCOMPARE(form.outline()->topLevelItemCount(), 3);
        QCOMPARE(form.outline()->topLevelItem(1)->text(0), QStringLiteral(">   [2]<T+>    'Deep'    "));
        QVERIFY(form.outline()->topLevelItem(1)->icon(0).isNull());
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY(dialogs.messages.at(0).startsWith("There is no way reflect the specified data to the \"tree of data"));
    }

    void filtersNarrowTheView()
    {
        TreeFixture f;
        View& view = f.db.data.TABLE_MAIN;
        f.form.open();
        f.form.outline()->setCurrentItem(f.node(1));  // row 2, the submenu
        f.form.N9Click();
        // The rows whose main line is row 2.
        QCOMPARE(names(view), (QStringList{"Text", "Pic"}));
        QCOMPARE(f.form.nodeCount(), 2);
        // Two rows of depth 3 without their main line do not nest: the
        // outline of the filtered view is the flat list, told once.
        QVERIFY(f.form.outline()->topLevelItem(0)->text(0).startsWith(">   [3]<T+>    'Text'"));
        QCOMPARE(f.dialogs.messages.size(), 1);

        // The family of row 6: its main line 1 and every row under 1.
        f.db.state.searchFilter.clear();
        f.db.data.setMainTableSql("TABLEMAIN");
        view.open();
        f.form.outline()->setCurrentItem(f.node(5));
        f.form.N6Click();
        QCOMPARE(names(view), (QStringList{"Menu", "Sub", "Bad pic", "Link", "<script>alert(1)</script>", "JS"}));
    }

    // A line moves among its siblings under the tree's own filters, and the
    // filtered view follows it: the console's wiring of N2 and N10.
    void movesUnderTheTreeFilters_data()
    {
        QTest::addColumn<bool>("family");
        QTest::addColumn<int>("select");  // the node whose filter is taken
        QTest::addColumn<QString>("moved");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("table");
        // N6 on "Link" (row 6): main line 1 and its group. "Bad pic" (row 5)
        // goes up past the block of "Sub" (rows 2 to 4).
        QTest::newRow("N6, up") << true << 5 << "Bad pic" << true
                                << QStringList{"Menu", "Bad pic", "Sub", "Link", "<script>alert(1)</script>", "JS"}
                                << QStringList{"Menu", "Bad pic", "Sub", "Text", "Pic", "Link",
                                               "<script>alert(1)</script>", "JS"};
        QTest::newRow("N6, down") << true << 5 << "Sub" << false
                                  << QStringList{"Menu", "Bad pic", "Sub", "Link", "<script>alert(1)</script>", "JS"}
                                  << QStringList{"Menu", "Bad pic", "Sub", "Text", "Pic", "Link",
                                                 "<script>alert(1)</script>", "JS"};
        // N9 on "Sub" (row 2): its subgroup. "Pic" goes up past "Text".
        QTest::newRow("N9, up") << false << 1 << "Pic" << true << QStringList{"Pic", "Text"}
                                << QStringList{"Menu", "Sub", "Pic", "Text", "Bad pic", "Link",
                                               "<script>alert(1)</script>", "JS"};
    }
    void movesUnderTheTreeFilters()
    {
        QFETCH(bool, family);
        QFETCH(int, select);
        QFETCH(QString, moved);
        QFETCH(bool, up);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, table);
        TreeFixture f;
        View& view = f.db.data.TABLE_MAIN;
        // As the console wires the two items.
        const auto hook = [&f](bool upward) {
            return [&f, upward](int x) -> std::optional<int> {
                menu::LineMoves moves(f.db.state);
                moves.beforeReopen = [&f](int at) { f.form.followMovedRow(at); };
                const menu::MoveResult result = upward ? moves.moveUp(x) : moves.moveDown(x);
                return result.moved() ? std::optional<int>(result.x) : std::nullopt;
            };
        };
        f.form.setMoveHooks(hook(true), hook(false));
        f.form.open();
        f.form.outline()->setCurrentItem(f.node(select));
        family ? f.form.N6Click() : f.form.N9Click();
        const int messages = f.dialogs.messages.size();

        // The operator picks the line in the filtered tree and moves it.
        const QList<QTreeWidgetItem*> nodes = f.items();
        const auto line = std::find_if(nodes.begin(), nodes.end(), [&](QTreeWidgetItem* node) {
            return node->text(0).contains(QStringLiteral("'") + moved + QStringLiteral("'"));
        });
        QVERIFY(line != nodes.end());
        f.form.outline()->setCurrentItem(*line);
        up ? f.form.N2Click() : f.form.N10Click();

        QCOMPARE(f.dialogs.messages.mid(messages).filter(QStringLiteral("Ungroup")), QStringList());
        QCOMPARE(menu::checkTreeInvariants(f.db.data.RIZNE, "TABLEMAIN"), QStringList());
        QCOMPARE(allNames(f.db), table);
        // The filter still shows the same family, in its new order, with the
        // moved line current in the grid and selected in the tree.
        QCOMPARE(names(view), shown);
        QCOMPARE(view.value("TM_NAME").toString(), moved);
        QCOMPARE(f.form.selectedNode(), view.recNo() - 1);
        QVERIFY(f.form.outline()->currentItem()->text(0).contains(QStringLiteral("'") + moved + QStringLiteral("'")));
    }

    void exportsGoToTheProgramFolderAndOpen()
    {
        TreeFixture f;
        f.form.open();
        f.form.N7Click();
        const QString txt = f.db.home.file("tree.txt");
        QCOMPARE(ExchangeDatabase::readFile(txt),
                 QByteArray("[1]<M+>    'Menu'    \r\n"
                            "\t[2]<M->    'Sub'    \r\n"
                            "\t\t[3]<T+>    'Text'    \r\n"
                            "\t\t[4]<R+>    'Pic'    \r\n"
                            "\t[5]<R->    'Bad pic'    \r\n"
                            "\t[6]<W>    'Link'    \r\n"
                            "\t[7]<CV+>    '<script>alert(1)</script>'    \t12.5\tEUR\r\n"
                            "\t[8]<W>    'JS'    \r\n"));
        f.form.Exel1Click();
        QCOMPARE(ExchangeDatabase::readFile(f.db.home.file("tree.xls")), ExchangeDatabase::readFile(txt));

        f.form.html1Click();
        const QString htmlPath = f.db.home.file("tree.html");
        QCOMPARE(f.shell.documents, (QStringList{txt, f.db.home.file("tree.xls"), htmlPath}));
        const QString html = cp1251::decode(ExchangeDatabase::readFile(htmlPath));
        QVERIFY(html.contains("<HEAD>\r\n<meta charset=\"windows-1251\">\r\n<TITLE>Pelmora</TITLE>"));
        QVERIFY(!html.contains("<script>"));
        QVERIFY(html.contains("<dl><dd><a href=#head7>7. [CV+]&lt;script&gt;alert(1)&lt;/script&gt;</a></dl>\r\n"));
        QVERIFY(html.contains("<dl><a href=#head1>1. [M+] Menu</a></dl>\r\n"));
        QVERIFY(html.contains("<dl><dd><dl><dd><a href=#head3>3. [T+]Text</a></dl></dl>\r\n"));
        QVERIFY(html.contains("<p>Price           : 12.5</p>\r\n<p>Currency        : EUR</p>"));
        QVERIFY(html.contains("<IMG src=\"" + f.picture + "\" WIDTH=\"150\""));
        QVERIFY(html.contains("<a href=\"http://example.org/\">Link</a><br>"));
        QVERIFY(html.contains("<a href=\"#\">JS</a><br>"));
        QVERIFY(html.contains("<h5>SQL : []</h5>"));
        QVERIFY(html.endsWith("</BODY>\r\n</HTML>\r\n"));

        // Under a filter the page shows the filter and only its rows.
        f.form.outline()->setCurrentItem(f.node(1));
        f.form.N9Click();
        f.form.html1Click();
        const QString filtered = cp1251::decode(ExchangeDatabase::readFile(htmlPath));
        QVERIFY(filtered.contains("<h5>SQL : [WHERE (TM_XMAIN = 2)]</h5>"));
        QVERIFY(filtered.contains("<a name=head3>") && filtered.contains("<a name=head4>"));
        QVERIFY(!filtered.contains("<a name=head1>"));

        // A search's filter: the heading shows the condition with its value,
        // not a description.
        menu::SearchCriteria criteria;
        criteria.tick(menu::Criterion::Name) = true;
        criteria.name = QStringLiteral("it's");
        f.db.state.searchFilter = *menu::buildSearchFilter(criteria, "TABLEMAIN");
        f.form.html1Click();
        const QString searched = cp1251::decode(ExchangeDatabase::readFile(htmlPath));
        QVERIFY2(searched.contains("<h5>SQL : [WHERE (UPPER(CAST(TM_NAME AS VARCHAR(1000) CHARACTER SET WIN1251)) "
                                   "LIKE '%' || UPPER(CAST('it''s' AS VARCHAR(32000) CHARACTER SET WIN1251)) || '%')]</h5>"),
                 qPrintable(searched.section("<h5>SQL", 1, 1).left(300)));
    }

    void exampleCommandsOfTheDataPanel()
    {
        TreeFixture f;
        menu::DataPanel panel(f.db.state);
        ExampleCommands commands(f.db.state, panel, f.form);
        QStringList shownLog;
        commands.showCopyLog = [&shownLog](const QStringList& lines) { shownLog = lines; };
        QMenu* menu = panel.gridMenu();
        QStringList items;
        for (QAction* item : menu->actions())
            items << item->objectName();
        QCOMPARE(items, (QStringList{"N10", "N11", "N1"}));

        // N11 opens the tree window.
        for (QAction* item : menu->actions())
            if (item->objectName() == "N11")
                item->trigger();
        QVERIFY(f.form.isVisible());

        // The examples list of an empty folder.
        auto* combo = panel.findChild<QComboBox*>("ComboBox12");
        QVERIFY(combo);
        commands.ComboBox12DropDown();
        QCOMPARE(f.dialogs.messages, QStringList{"The list of examples is empty"});

        // Save under a filter is refused; the whole table saves to the
        // chosen name, ".simple" not doubled.
        f.db.state.searchFilter = subgroupFilter(2);
        commands.N1Click();
        QCOMPARE(f.dialogs.messages.last(), QStringLiteral("The table is empty, or select a common table"));
        f.db.state.searchFilter.clear();
        f.dialogs.queueFileName(examplesFolder() + "menu.simple");
        commands.N1Click();
        QVERIFY2(QFile::exists(examplesFolder() + "menu.simple"), qPrintable(f.dialogs.messages.join(QLatin1Char('\n'))));
        QVERIFY(!QFile::exists(examplesFolder() + "menu.simple.simple"));
        // TABLEMAIN is always taken and its name with the time would not fit
        // the index names: the copy goes under another name.
        QFile saved(examplesFolder() + "menu.simple");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray bytes = saved.readAll().replace("NameTable=TABLEMAIN", "NameTable=COPY");
        saved.close();
        f.db.writeFile("SIMPLE/menu.simple", bytes);

        // Create from the example: answered No, the empty log is still offered.
        commands.ComboBox12DropDown();
        QCOMPARE(combo->count(), 1);
        combo->setCurrentIndex(0);
        commands.ComboBox12Change();
        QCOMPARE(panel.findChild<QLabel*>("StaticText5")->text(), combo->itemText(0));
        f.dialogs.queueAnswer(false);
        f.dialogs.queueAnswer(true);
        commands.SpeedButton20Click();
        QCOMPARE(f.dialogs.questions.last(), QStringLiteral("View the report to copy data from an example ?"));
        QCOMPARE(shownLog, QStringList());
        QVERIFY(!f.db.tableExists("COPY"));

        // Answered Yes: the table is made and its log shown.
        f.dialogs.queueAnswer(true);
        f.dialogs.queueAnswer(true);
        commands.SpeedButton20Click();
        QVERIFY(shownLog.size() > 20);
        // A summary first, then the rows, without a statement.
        QCOMPARE(shownLog.first(), QStringLiteral("The table [COPY] was made from the example; rows written: %1.")
                                       .arg(f.db.rows("COPY").size()));
        QVERIFY(!shownLog.join(QLatin1Char('\n')).contains(QLatin1String("INSERT INTO")));
        QVERIFY(shownLog.join(QLatin1Char('\n')).contains(QLatin1String("Name: ")));
        QVERIFY(f.db.listed("COPY"));
        QCOMPARE(f.db.rows("COPY"), f.db.rows("TABLEMAIN"));
        QCOMPARE(f.db.chunks("COPY"), f.db.chunks("TABLEMAIN"));
        QCOMPARE(f.dialogs.pendingAnswers(), 0);
    }
};

QTEST_MAIN(TestTreeWindow)
#include "test_tree_window.moc"
