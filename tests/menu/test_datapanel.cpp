// The data panel offscreen over a real database: the table selector, the
// create, delete and clear commands with their questions and messages, the
// open failure of a table, and the panel's own switches.
#include "Child.h"
#include "MenuFixture.h"
#include "ScriptedDialogs.h"

#include "menu/MenuTables.h"
#include "menu/ui/DataPanel.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace pelmora;
using menu::DataPanel;
using menu::MenuTables;

namespace {

// These three texts are compared exactly against what the scripted dialogs recorded, so a change
// of wording in the panel must be copied here.
const QString kAlreadyExists = QStringLiteral("Such a table already exists, or is an empty name");
const QString kReserved = QStringLiteral("Table [TABLEMAIN] - reserved name");
const QString kDeleteReserved = QStringLiteral("Is not possible to delete the table - reserved names [TABLEMAIN]");

// Returns the selector's item texts from index 0 to count() minus 1, so one comparison checks both
// which tables are listed and their order; an empty box gives an empty list.
QStringList entries(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

}  // namespace

// QtTest runs init before and cleanup after every test slot, so each test starts with a fresh
// database, a fresh dialog script and a newly shown panel; createRefusals_data feeds
// createRefusals one row at a time.
class TestDataPanel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void createListsTheTable();
    void createRefusals_data();
    void createRefusals();
    void createAnsweredNo();
    void createWithTooLongIndexNames();
    void edit9UpperCasesTypedLetters();

    void selectorListsTablesInOrder();
    void selectorPopupShowsEveryTable();
    void selectorChoiceOpensTheTable();
    void leavingTheSelectorWithoutChoiceKeepsTheActiveTable();
    void openFailureFallsBackToMain();

    void deleteRefusedForMain();
    void deleteRefusedForMainAfterTheListWasOpened();
    void deleteRemovesTableAndSwitchesToMain();

    void clearRemovesRowsAndOwnChunks();
    void clearMainTable();

    void panelSwitchesAndToolPanel();
    void gridCaptions();

private:
    // Looks a child of the panel up by object name and type; every widget these tests touch is
    // reached through here.
    template <typename T>
    T* child(const char* name)
    {
        return test::requiredChild<T>(panel_.get(), name);
    }
    void choose(const QString& table);
    void fillTable(const QString& table);

    // Declared in the order init builds them; cleanup resets them by hand in the reverse order.
    std::unique_ptr<test::MenuDatabase> db_;
    std::unique_ptr<test::ScriptedDialogs> dialogs_;
    std::unique_ptr<DataPanel> panel_;
};

void TestDataPanel::init()
{
    db_ = std::make_unique<test::MenuDatabase>();
    dialogs_ = std::make_unique<test::ScriptedDialogs>();
    // The panel is built over the database's program state, and the tests read db_->state to see
    // what the panel's commands changed.
    panel_ = std::make_unique<DataPanel>(db_->state);
    // Shown so that isVisible checks and mouse clicks on its children work: a child of a hidden
    // widget never reports itself visible.
    panel_->show();
}

void TestDataPanel::cleanup()
{
    // Fails the test if the dialog script flagged an unexpected question or still holds queued
    // answers, so each test must queue exactly the answers the panel asks for.
    QVERIFY(!dialogs_->unexpectedQuestion);
    QCOMPARE(dialogs_->pendingAnswers(), 0);
    // The panel goes first, then the dialogs, then the database, so the panel never outlives the
    // state it was built from.
    panel_.reset();
    dialogs_.reset();
    db_.reset();
}

// Opens the selector's list and picks a table as the operator does.
void TestDataPanel::choose(const QString& table)
{
    auto* box = child<QComboBox>("ComboBox2");
    // ComboBox2DropDown runs the panel's own list-opening step first, as opening the list would.
    panel_->ComboBox2DropDown();
    const int index = box->findText(table);
    // The failure message prints the table name that the list did not offer.
    QVERIFY2(index >= 0, qPrintable(table));
    box->setCurrentIndex(index);
    // activated is emitted by hand because setCurrentIndex emits only currentIndexChanged, and
    // activated is the signal that stands for an operator's choice.
    emit box->activated(index);
}

void TestDataPanel::fillTable(const QString& table)
{
    // Three rows with positions 1 to 3; only the 1500-character text of the second makes an
    // overflow chunk, as later tests count exactly one TABLETEXT row, with TT_NMAIN 2, per filled
    // table.
    db_->addRow(table, {1, 1, 0, "M+", "root", ""});
    db_->addRow(table, {2, 2, 1, "T+", "long", QString(1500, 'a')});
    db_->addRow(table, {3, 2, 1, "W", "link", "wap.example\r\n"});
}

void TestDataPanel::createListsTheTable()
{
    // Counts activeTableChanged so the test can check that a creation switches the active table
    // exactly once.
    QSignalSpy titles(&db_->state, &ProgramState::activeTableChanged);
    child<QLineEdit>("Edit9")->setText("SHOP_2");
    dialogs_->queueAnswer(true);
    // A real click on SpeedButton11 checks that the button reaches the create command; the other
    // create tests call SpeedButton11Click directly.
    QTest::mouseClick(child<QToolButton>("SpeedButton11"), Qt::LeftButton);

    QCOMPARE(dialogs_->questions, QStringList{"Create a data table with the name [SHOP_2] ?"});
    QCOMPARE(dialogs_->messages, QStringList());
    QVERIFY(db_->listed("SHOP_2"));
    QCOMPARE(db_->count("LIST_MAINTABLE WHERE LM_NUMBER = 0"), 0);  // no sentinel left
    QVERIFY(db_->tableExists("SHOP_2"));
    // Its two indexes and the descending one on TM_X.
    QCOMPARE(db_->count("RDB$INDICES WHERE RDB$RELATION_NAME = 'SHOP_2'"), 3);
    QCOMPARE(db_->count("RDB$INDICES WHERE RDB$INDEX_NAME = 'DESC_SHOP_2' AND RDB$INDEX_TYPE = 1"), 1);
    // Its change trigger, for a copy kept by a server on another database.
    QCOMPARE(db_->count("RDB$TRIGGERS WHERE RDB$RELATION_NAME = 'SHOP_2' AND RDB$TRIGGER_NAME = 'CHANGESHOP_2'"), 1);
    // The new table is the active one, chosen in the selector, which lists
    // every table; the name box is empty for the next one.
    QCOMPARE(db_->state.activeTable, QStringLiteral("SHOP_2"));
    // One signal for the whole creation, carrying the switch to SHOP_2.
    QCOMPARE(titles.count(), 1);
    QCOMPARE(child<QComboBox>("ComboBox2")->currentText(), QStringLiteral("SHOP_2"));
    // Sorted by name, so SHOP_2 comes before TABLEMAIN.
    QCOMPARE(entries(child<QComboBox>("ComboBox2")), (QStringList{"SHOP_2", "TABLEMAIN"}));
    QCOMPARE(child<QLineEdit>("Edit9")->text(), QString());
    // The view is reopened on the new table, which has no rows yet.
    QVERIFY(db_->data.TABLE_MAIN.isOpen());
    QVERIFY(db_->data.TABLE_MAIN.isEmpty());
    // Opening the list again offers them all.
    panel_->ComboBox2DropDown();
    QCOMPARE(entries(child<QComboBox>("ComboBox2")), (QStringList{"SHOP_2", "TABLEMAIN"}));
}

void TestDataPanel::createRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asked");  // the question comes before the name is refused
    QTest::addColumn<QString>("message");

    // Taken from MenuTables so the rows follow its wording.
    const QString creationError = MenuTables::creationErrorText();
    // The first three rows are refused before any question; every later row is asked, answered
    // yes, and fails only when the table is created.
    QTest::newRow("empty") << "" << false << kAlreadyExists;
    QTest::newRow("listed") << "LISTED" << false << kAlreadyExists;
    QTest::newRow("reserved") << "TABLEMAIN" << false << kReserved;
    // The lower-case spelling is not refused as reserved, so it reaches the question and fails at
    // creation.
    QTest::newRow("lower case") << "tablemain" << true << creationError;
    QTest::newRow("blank") << "MY TABLE" << true << creationError;
    QTest::newRow("quote") << "A'B" << true << creationError;
    // The check below that LISTED still exists shows the text after the semicolon never ran.
    QTest::newRow("statement") << "A;DROP TABLE LISTED" << true << creationError;
    QTest::newRow("digit first") << "1ABC" << true << creationError;
    // A 31-character name fits the identifier limit itself but not its index names: 13 prefix
    // characters plus 31 give 44.
    QTest::newRow("31 characters") << QString(31, 'A') << true << creationError;
    // "IND_TM_XMAIN_" + name must fit the server's 31-byte identifiers.
    QTest::newRow("19 characters") << QString(19, 'A') << true << creationError;
    // 13 plus 30 gives 43 bytes; even the 19-character row, at 32 bytes, is one over the 31-byte
    // limit.
    QTest::newRow("30 characters") << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ_123") << true << creationError;
}

void TestDataPanel::createRefusals()
{
    QFETCH(QString, name);
    QFETCH(bool, asked);
    QFETCH(QString, message);

    // LISTED gives the listed row a name to collide with, and gives the checks below one list
    // entry and one table that every refusal must leave alone.
    db_->createListedTable("LISTED");
    const int tablesBefore = db_->count("RDB$RELATIONS");
    child<QLineEdit>("Edit9")->setText(name);
    // An answer is queued only where a question is expected; cleanup then fails if the panel asked
    // a different number of times.
    if (asked)
        dialogs_->queueAnswer(true);
    panel_->SpeedButton11Click();

    QCOMPARE(dialogs_->questions.size(), asked ? 1 : 0);
    QCOMPARE(dialogs_->messages, QStringList{message});
    // The same relation count shows that a failed creation leaves no half-made table behind.
    QCOMPARE(db_->count("RDB$RELATIONS"), tablesBefore);
    QCOMPARE(db_->count("LIST_MAINTABLE"), 1);
    QVERIFY(db_->tableExists("LISTED"));
}

void TestDataPanel::createAnsweredNo()
{
    child<QLineEdit>("Edit9")->setText("NOTNOW");
    // Answering no must stop before anything is created or listed.
    dialogs_->queueAnswer(false);
    panel_->SpeedButton11Click();
    QCOMPARE(dialogs_->questions.size(), 1);
    QCOMPARE(dialogs_->messages, QStringList());
    QVERIFY(!db_->listed("NOTNOW"));
    QVERIFY(!db_->tableExists("NOTNOW"));
}

void TestDataPanel::createWithTooLongIndexNames()
{
    // The longest name whose index names still fit is created and listed.
    const QString longest = QString(18, 'L');
    child<QLineEdit>("Edit9")->setText(longest);
    dialogs_->queueAnswer(true);
    panel_->SpeedButton11Click();
    QCOMPARE(dialogs_->messages, QStringList());
    QVERIFY(db_->tableExists(longest));
    QVERIFY(db_->listed(longest));
    QCOMPARE(db_->count("RDB$INDICES WHERE RDB$INDEX_NAME = ?", {QStringLiteral("IND_TM_XMAIN_") + longest}), 1);

    // A creation that fails after CREATE TABLE (here an index name that
    // another table took) leaves nothing behind, and the name can be
    // created once the obstacle is gone.
    db_->sql({QStringLiteral("CREATE INDEX IND_TM_XMAIN_CLASH ON TABLEMAIN (TM_NAME)")});
    child<QLineEdit>("Edit9")->setText(QStringLiteral("CLASH"));
    dialogs_->queueAnswer(true);
    panel_->SpeedButton11Click();
    QCOMPARE(dialogs_->messages, QStringList{MenuTables::creationErrorText()});
    QVERIFY(!db_->tableExists(QStringLiteral("CLASH")));
    QVERIFY(!db_->listed(QStringLiteral("CLASH")));
    QCOMPARE(db_->count("RDB$INDICES WHERE RDB$INDEX_NAME = 'IND_TM_X_CLASH'"), 0);
    // The one row is the 18-character table created above; CLASH added none.
    QCOMPARE(db_->count("LIST_MAINTABLE"), 1);

    // Cleared so the comparison below sees only messages from the retry.
    dialogs_->messages.clear();
    db_->sql({QStringLiteral("DROP INDEX IND_TM_XMAIN_CLASH")});
    // Edit9 is not set again: the failed creation left CLASH in the box, and the retry creates it
    // from there.
    dialogs_->queueAnswer(true);
    panel_->SpeedButton11Click();
    QCOMPARE(dialogs_->messages, QStringList());
    QVERIFY(db_->tableExists(QStringLiteral("CLASH")));
    QVERIFY(db_->listed(QStringLiteral("CLASH")));
}

void TestDataPanel::edit9UpperCasesTypedLetters()
{
    auto* edit = child<QLineEdit>("Edit9");
    // Lower-case keys are typed, and the box holds them in upper case.
    QTest::keyClicks(edit, "shop_1b");
    QCOMPARE(edit->text(), QStringLiteral("SHOP_1B"));
    // Typing in the middle checks that upper-casing inserts at the cursor and leaves it after the
    // new letter instead of moving it to the end.
    edit->setCursorPosition(2);
    QTest::keyClicks(edit, "x");
    QCOMPARE(edit->text(), QStringLiteral("SHXOP_1B"));
    QCOMPARE(edit->cursorPosition(), 3);
}

void TestDataPanel::selectorListsTablesInOrder()
{
    auto* box = child<QComboBox>("ComboBox2");
    // A fresh database offers only TABLEMAIN.
    QCOMPARE(entries(box), QStringList{"TABLEMAIN"});
    QCOMPARE(box->currentText(), QStringLiteral("TABLEMAIN"));
    // Created out of order; sorted, TABLEMAIN, TABLEN and TABLES differ first at M, N and S.
    for (const char* name : {"ZOO", "ALPHA", "TABLES", "TABLEN"})
        db_->createListedTable(name);

    // The list is filled again by ComboBox2DropDown before it is read.
    panel_->ComboBox2DropDown();
    QCOMPARE(entries(box), (QStringList{"ALPHA", "TABLEMAIN", "TABLEN", "TABLES", "ZOO"}));
    QCOMPARE(box->currentText(), QStringLiteral("TABLEMAIN"));  // the list opens at the active table
}

// The first list opened after a start shows every table, each row drawn
// and clickable, and a click on one makes it the active table.
void TestDataPanel::selectorPopupShowsEveryTable()
{
    for (const char* name : {"ZOO", "ALPHA", "TABLES", "TABLEN"})
        db_->createListedTable(name);
    auto* box = child<QComboBox>("ComboBox2");
    // Qt's own showPopup opens the list here, without ComboBox2DropDown, and the list must still
    // hold all five tables.
    box->showPopup();
    QAbstractItemView* list = box->view();
    // QTRY_VERIFY keeps processing events until the popup shows, or fails after its timeout.
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->model()->rowCount(), 5);
    const QStringList expected{"ALPHA", "TABLEMAIN", "TABLEN", "TABLES", "ZOO"};
    for (int row = 0; row < expected.size(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        QCOMPARE(index.data().toString(), expected.at(row));
        const QRect rect = list->visualRect(index);
        // Each row's centre lies inside the viewport, so every table can be clicked without
        // scrolling.
        QVERIFY2(rect.height() > 0 && list->viewport()->rect().contains(rect.center()), qPrintable(expected.at(row)));
        QCOMPARE(list->indexAt(rect.center()), index);
    }
    // The list opens at the active table.
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("TABLEMAIN"));
    // Row 4 is ZOO, last in sorted order.
    const QModelIndex zoo = list->model()->index(4, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(zoo).center());
    QTRY_VERIFY(!list->isVisible());
    QCOMPARE(db_->state.activeTable, QStringLiteral("ZOO"));
    QCOMPARE(box->currentText(), QStringLiteral("ZOO"));
}

void TestDataPanel::selectorChoiceOpensTheTable()
{
    db_->createListedTable("SHOP");
    fillTable("SHOP");
    // A filter set before the choice must be cleared by choosing a table; deleting a table, below,
    // keeps it.
    db_->state.searchFilter = Condition{QStringLiteral("AND (TM_X > ?)"), {1}, QStringLiteral("position > 1")};
    QSignalSpy titles(&db_->state, &ProgramState::activeTableChanged);

    choose("SHOP");
    QCOMPARE(db_->state.activeTable, QStringLiteral("SHOP"));
    QVERIFY(db_->state.searchFilter.isEmpty());
    QCOMPARE(titles.count(), 1);
    QCOMPARE(titles.at(0).at(0).toString(), QStringLiteral("SHOP"));
    // The title puts two spaces on each side of the bracketed name.
    QCOMPARE(menu::activeTableTitle("SHOP"), QStringLiteral("  ACTIVE TABLE =[SHOP]  "));
    const View& view = db_->data.TABLE_MAIN;
    QVERIFY(view.isOpen());
    QCOMPARE(view.recordCount(), 3);
    QCOMPARE(child<QTableView>("DBGrid3")->model()->rowCount(), 3);
    // With the filter cleared, the view's query has no condition.
    QCOMPARE(view.sql().first(), QStringLiteral("SELECT * FROM SHOP"));
    QCOMPARE(dialogs_->messages, QStringList());
}

// Opening the list and leaving it without a choice changes nothing: the
// active table stays, and the selector shows it.
void TestDataPanel::leavingTheSelectorWithoutChoiceKeepsTheActiveTable()
{
    db_->createListedTable("SHOP");
    choose("SHOP");
    // Created after the first choice so only later switches are counted.
    QSignalSpy titles(&db_->state, &ProgramState::activeTableChanged);
    auto* box = child<QComboBox>("ComboBox2");
    panel_->ComboBox2DropDown();
    // ComboBox2Exit is the panel's step for leaving the selector.
    panel_->ComboBox2Exit();
    QCOMPARE(box->currentText(), QStringLiteral("SHOP"));
    QCOMPARE(db_->state.activeTable, QStringLiteral("SHOP"));
    QCOMPARE(db_->data.TABLE_MAIN.sql().first(), QStringLiteral("SELECT * FROM SHOP"));
    QCOMPARE(titles.count(), 0);
    // The same with the list shown and closed (Escape).
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    box->hidePopup();
    panel_->ComboBox2Exit();
    QCOMPARE(box->currentText(), QStringLiteral("SHOP"));
    QCOMPARE(db_->state.activeTable, QStringLiteral("SHOP"));
    QCOMPARE(titles.count(), 0);
}

void TestDataPanel::openFailureFallsBackToMain()
{
    // Listed with chunks, but the table itself is gone.
    db_->sql({"INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (1, 'GONE')"});
    menu::insertOverflowChunks(db_->data.RIZNE, "GONE", 1, {"orphan"});
    // A table without the menu columns stays in the database.
    db_->sql({"CREATE TABLE ODD (A INTEGER)"});
    db_->sql({"INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (2, 'ODD')"});
    const QString openError = MenuTables::openErrorText();

    for (const char* name : {"GONE", "ODD"}) {
        // Cleared each pass so each name must give exactly one message.
        dialogs_->messages.clear();
        choose(name);
        QCOMPARE(dialogs_->messages, QStringList{openError});
        QCOMPARE(db_->state.activeTable, QStringLiteral("TABLEMAIN"));
        // The failed entry is unlisted, so the selector falls back to TABLEMAIN alone.
        QCOMPARE(entries(child<QComboBox>("ComboBox2")), QStringList{"TABLEMAIN"});
        QVERIFY(db_->data.TABLE_MAIN.isOpen());
        QCOMPARE(db_->data.TABLE_MAIN.sql().first(), QStringLiteral("SELECT * FROM TABLEMAIN"));
        QVERIFY(!db_->listed(name));
    }
    // GONE's chunk is removed along with its list entry.
    QCOMPARE(db_->count("TABLETEXT WHERE TT_NAMETABLE = 'GONE'"), 0);
    QVERIFY(db_->tableExists("ODD"));  // unlisted, never dropped
}

void TestDataPanel::deleteRefusedForMain()
{
    // A fresh panel's active table is TABLEMAIN, and the refusal comes before any question.
    panel_->SpeedButton10Click();
    QCOMPARE(dialogs_->messages, QStringList{kDeleteReserved});
    QVERIFY(dialogs_->questions.isEmpty());
    QVERIFY(db_->tableExists("TABLEMAIN"));
}

void TestDataPanel::deleteRefusedForMainAfterTheListWasOpened()
{
    // The list was opened and closed without a choice: the selector still
    // shows the active table.
    panel_->ComboBox2DropDown();
    QCOMPARE(child<QComboBox>("ComboBox2")->currentText(), QStringLiteral("TABLEMAIN"));
    panel_->SpeedButton10Click();
    QCOMPARE(dialogs_->messages, QStringList{kDeleteReserved});
    QVERIFY(dialogs_->questions.isEmpty());
    QVERIFY(db_->tableExists("TABLEMAIN"));
}

void TestDataPanel::deleteRemovesTableAndSwitchesToMain()
{
    db_->createListedTable("SHOP");
    fillTable("SHOP");
    // TABLEMAIN is filled too, so its own chunk must survive the deletion of SHOP.
    fillTable("TABLEMAIN");
    choose("SHOP");
    const Condition filter{QStringLiteral("AND (TM_X > ?)"), {0}, QStringLiteral("position > 0")};
    // Set after choose, which would clear it.
    db_->state.searchFilter = filter;
    QSignalSpy titles(&db_->state, &ProgramState::activeTableChanged);

    dialogs_->queueAnswer(true);
    panel_->SpeedButton10Click();

    QCOMPARE(dialogs_->questions, QStringList{"Delete the active table and all of its connection ?"});
    QCOMPARE(dialogs_->messages, QStringList());
    QVERIFY(!db_->tableExists("SHOP"));
    QVERIFY(!db_->listed("SHOP"));
    QCOMPARE(db_->count("TABLETEXT WHERE TT_NAMETABLE = 'SHOP'"), 0);
    QCOMPARE(db_->count("TABLETEXT WHERE TT_NAMETABLE = 'TABLEMAIN'"), 1);
    QCOMPARE(db_->state.activeTable, QStringLiteral("TABLEMAIN"));
    QCOMPARE(db_->state.searchFilter, filter);  // kept
    // The view now shows TABLEMAIN's three rows.
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 3);
    QCOMPARE(entries(child<QComboBox>("ComboBox2")), QStringList{"TABLEMAIN"});
    QCOMPARE(titles.count(), 1);
    QCOMPARE(titles.at(0).at(0).toString(), QStringLiteral("TABLEMAIN"));

    // Answered No: nothing happens.
    db_->createListedTable("KEEP");
    // KEEP is made active so a no answer has a table other than TABLEMAIN to keep.
    choose("KEEP");
    dialogs_->queueAnswer(false);
    panel_->SpeedButton10Click();
    QVERIFY(db_->tableExists("KEEP"));
    QCOMPARE(db_->state.activeTable, QStringLiteral("KEEP"));
}

void TestDataPanel::clearRemovesRowsAndOwnChunks()
{
    db_->createListedTable("SHOP");
    fillTable("SHOP");
    fillTable("TABLEMAIN");  // chunks with the same TT_NMAIN in another table
    choose("SHOP");
    db_->data.TABLE_MAIN.moveTo(2);

    dialogs_->queueAnswer(true);
    QTest::mouseClick(child<QToolButton>("SpeedButton30"), Qt::LeftButton);

    QCOMPARE(dialogs_->questions, QStringList{"Clear table ?"});
    QCOMPARE(db_->count("SHOP"), 0);
    QCOMPARE(db_->count("TABLETEXT WHERE TT_NAMETABLE = 'SHOP'"), 0);
    // TABLEMAIN's chunk with the same TT_NMAIN 2 survives, so clearing matches chunks by table
    // name as well as number.
    QCOMPARE(db_->count("TABLETEXT WHERE TT_NAMETABLE = 'TABLEMAIN' AND TT_NMAIN = 2"), 1);
    QCOMPARE(db_->count("TABLEMAIN"), 3);
    QVERIFY(db_->data.TABLE_MAIN.isOpen());
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 0);
    // Clearing empties the table but leaves it listed.
    QVERIFY(db_->listed("SHOP"));

    // Answered No: the rows stay.
    fillTable("SHOP");
    // Answering no leaves the refilled rows in place.
    dialogs_->queueAnswer(false);
    panel_->SpeedButton30Click();
    QCOMPARE(db_->count("SHOP"), 3);
}

void TestDataPanel::clearMainTable()
{
    fillTable("TABLEMAIN");
    // Reopened directly, because no choice was made after the rows were added.
    panel_->tables().openActiveTable();
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 3);
    dialogs_->queueAnswer(true);
    panel_->SpeedButton30Click();
    QCOMPARE(db_->count("TABLEMAIN"), 0);
    // Every chunk is gone, since TABLEMAIN was the only filled table.
    QCOMPARE(db_->count("TABLETEXT"), 0);
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 0);
}

void TestDataPanel::panelSwitchesAndToolPanel()
{
    auto* rows = child<QGroupBox>("GroupBox9");
    auto* tables = child<QGroupBox>("GroupBox10");
    QVERIFY(rows->isVisible());
    QVERIFY(!tables->isVisible());
    // SpeedButton14 shows the tables group instead of the rows group; SpeedButton15 switches back.
    QTest::mouseClick(child<QToolButton>("SpeedButton14"), Qt::LeftButton);
    QVERIFY(!rows->isVisible());
    QVERIFY(tables->isVisible());
    QTest::mouseClick(child<QToolButton>("SpeedButton15"), Qt::LeftButton);
    QVERIFY(rows->isVisible());
    QVERIFY(!tables->isVisible());

    auto* toggle = child<QToolButton>("SpeedButton23");
    auto* tools = child<QFrame>("Panel34");
    QCOMPARE(toggle->text(), QStringLiteral("hide panel"));
    // The tool panel is 338 pixels high open and 22 collapsed, and a second click restores both
    // height and text.
    QCOMPARE(tools->height(), 338);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(toggle->text(), QStringLiteral("show panel"));
    QCOMPARE(tools->height(), 22);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(toggle->text(), QStringLiteral("hide panel"));
    QCOMPARE(tools->height(), 338);

    auto* tabs = child<QTabWidget>("PageControl1");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->tabText(0), QStringLiteral("  Search the table ...  "));
    QCOMPARE(tabs->tabText(1), QStringLiteral("  Edit selected record  "));
    QCOMPARE(tabs->tabText(2), QStringLiteral("  Editing Group Records  "));
}

void TestDataPanel::gridCaptions()
{
    auto* grid = child<QTableView>("DBGrid3");
    QCOMPARE(grid->model()->columnCount(), 9);
    const QStringList expected = {"X Line", "Y column", "X main line", "Status", "Name",
                                  "Path or description", "Number", "Price", "Currency"};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(grid->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), expected[i]);

    // The captions are read from gridCaptions, not the grid, because the grid was built under the
    // English locale in init.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    const QStringList russian = DataPanel::gridCaptions();
    // Reset before the comparison, since a failed QCOMPARE returns at once and would leave later
    // tests in Russian.
    qputenv("LC_ALL", "C.UTF-8");
    QCOMPARE(russian, (QStringList{"X строка", "Y столбец", "X главная строка", "Статус", "Назва",
                                   "Путь или описание", "Количество", "Цена", "Валюта"}));
}

// QTEST_MAIN creates a full QApplication, which the widgets in these tests need.
QTEST_MAIN(TestDataPanel)
#include "test_datapanel.moc"
