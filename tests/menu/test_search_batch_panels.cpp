// The search tab, the batch tab, the legend box and the grid's pop-up item
// offscreen over a real database: Enter as a shortcut, the key guards of the
// number fields, substituting the current row, the general table from the
// pop-up menu, a batch built with the buttons, and the captions in both
// languages.
#include "Child.h"
#include "RecordFixture.h"
#include "ScriptedDialogs.h"

#include "menu/MenuModel.h"
#include "menu/ui/BatchPanel.h"
#include "menu/ui/DataPanel.h"
#include "menu/ui/SearchPanel.h"
#include "store/ui/NumericFieldGuard.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace pelmora;
using namespace pelmora::menu;
using namespace pelmora::test;

namespace {

const QString kShop = RecordDatabase::kShop;

QList<int> shownRows(const View& view)
{
    QList<int> rows;
    for (int i = 0; i < view.table().size(); ++i)
        rows << view.table().value(i, QStringLiteral("TM_X")).toInt();
    return rows;
}

}  // namespace

class TestSearchBatchPanels : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void enterSearchesByThatCriterion();
    void enterInANumberField();
    void searchButtonUsesTickedBoxes();
    void keyGuards();
    void substituteCopiesTheCurrentRow();
    void substituteOnAnEmptyTable();
    void popupItemShowsTheGeneralTable();
    void valueListOnDropDown();
    void batchFromTheButtons();
    void batchListEditing();
    void captions_data();
    void captions();

private:
    template <typename T>
    T* child(const char* name)
    {
        return test::requiredChild<T>(panel_, name);
    }

    RecordDatabase* db_ = nullptr;
    ScriptedDialogs* dialogs_ = nullptr;
    DataPanel* panel_ = nullptr;
};

void TestSearchBatchPanels::initTestCase()
{
    db_ = new RecordDatabase;
}

void TestSearchBatchPanels::cleanupTestCase()
{
    delete db_;
}

void TestSearchBatchPanels::init()
{
    dialogs_ = new ScriptedDialogs;
    db_->reset(3);
    panel_ = new DataPanel(db_->state);
    panel_->show();
}

void TestSearchBatchPanels::cleanup()
{
    delete panel_;
    QVERIFY(!dialogs_->unexpectedQuestion);
    QCOMPARE(dialogs_->pendingAnswers(), 0);
    delete dialogs_;
}

// Ticks only the status box with "M", then types "B" into the name field and presses Enter there.
// Only row 3 is expected, so the typed name joins the ticked status in the search even though the
// name's own box stays unticked.
void TestSearchBatchPanels::enterSearchesByThatCriterion()
{
    child<QCheckBox>("CheckBox5")->setChecked(true);
    child<QComboBox>("ComboBox8")->setEditText("M");
    auto* name = child<QComboBox>("ComboBox9");
    name->setFocus();
    QTest::keyClicks(name, "B");
    QTest::keyClick(name, Qt::Key_Return);
    // Status and name: the menus whose name holds a Latin B.
    QCOMPARE(shownRows(db_->data.TABLE_MAIN), QList<int>{3});
    // Enter does not tick the box of the field it was pressed in, yet that field's text still
    // narrowed the rows.
    QVERIFY(!child<QCheckBox>("CheckBox9")->isChecked());
    QVERIFY(child<QCheckBox>("CheckBox5")->isChecked());
    QVERIFY(!db_->state.searchFilter.isEmpty());
    QCOMPARE(name->currentText(), QStringLiteral("B"));
    QCOMPARE(name->count(), 0);  // Enter adds nothing to the list
    // A successful search raises no message box.
    QCOMPARE(dialogs_->messages, QStringList());
}

// Edit24 and Edit25 are the line-number bounds. Setting 4 and then typing 6 gives rows 4, 5 and 6.
// The keypad Enter key triggers the search here, and the main Return key does so below.
void TestSearchBatchPanels::enterInANumberField()
{
    auto* to = child<QLineEdit>("Edit25");
    child<QLineEdit>("Edit24")->setText("4");
    to->setFocus();
    to->selectAll();
    QTest::keyClicks(to, "6");
    QTest::keyClick(to, Qt::Key_Enter);
    QCOMPARE(shownRows(db_->data.TABLE_MAIN), (QList<int>{4, 5, 6}));
    // The line-number box stays unticked after the search.
    QVERIFY(!child<QCheckBox>("CheckBox2")->isChecked());

    // A bound that does not parse: the whole table and the fallback message.
    auto* price = child<QLineEdit>("Edit22");
    // setText goes around the typing guard, so the field can hold a text that the key filter would
    // reshape if it were typed.
    price->setText("1.2.3");
    QTest::keyClick(price, Qt::Key_Return);
    QCOMPARE(dialogs_->messages, QStringList{"INVALID INPUT"});
    // The bad bound drops any filter and reopens all 10 rows. Only the message box reports the
    // failure.
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 10);
    QVERIFY(db_->state.searchFilter.isEmpty());
    QCOMPARE(price->text(), QStringLiteral("1.2.3"));  // the controls keep their texts
}

// Ticking the path box and clicking the search button keeps only row 7. Unticking the box and
// clicking again runs a search with nothing ticked, which clears the filter.
void TestSearchBatchPanels::searchButtonUsesTickedBoxes()
{
    child<QCheckBox>("CheckBox8")->setChecked(true);
    child<QComboBox>("ComboBox10")->setEditText("/pictures/");
    child<QToolButton>("SpeedButton24")->click();
    QCOMPARE(shownRows(db_->data.TABLE_MAIN), QList<int>{7});
    child<QCheckBox>("CheckBox8")->setChecked(false);
    child<QToolButton>("SpeedButton24")->click();
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 10);
    QVERIFY(db_->state.searchFilter.isEmpty());
}

// Typing goes through the guard key by key. The price field keeps digits and one point: "12,5x-e"
// becomes "12.5", and the comma, letters and minus are dropped. The line field is whole-number
// only, so "1.5a,-7" becomes "157" once the point is refused as well.
void TestSearchBatchPanels::keyGuards()
{
    auto* price = child<QLineEdit>("Edit22");
    price->clear();
    price->setFocus();
    QTest::keyClicks(price, "12,5x-e");
    QCOMPARE(price->text(), QStringLiteral("12.5"));
    auto* line = child<QLineEdit>("Edit24");
    line->clear();
    line->setFocus();
    QTest::keyClicks(line, "1.5a,-7");
    QCOMPARE(line->text(), QStringLiteral("157"));
    // An empty field shows "0" greyed and stands for 0; a field left with
    // text keeps it.
    for (const char* name : {"Edit20", "Edit21", "Edit22", "Edit23", "Edit24", "Edit25"}) {
        auto* field = child<QLineEdit>(name);
        field->clear();
        // A synthetic focus-out runs the guard's leave handling without moving the real focus.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &leave);
        QCOMPARE(field->text(), QString());
        QCOMPARE(field->placeholderText(), QStringLiteral("0"));
        // The guard's value() reads an empty field as "0", matching the grey placeholder.
        QCOMPARE(NumericFieldGuard::value(field), QStringLiteral("0"));
        // A field that still holds text on leaving keeps that text unchanged.
        field->setText("7");
        QApplication::sendEvent(field, &leave);
        QCOMPARE(field->text(), QStringLiteral("7"));
    }
}

void TestSearchBatchPanels::substituteCopiesTheCurrentRow()
{
    db_->data.TABLE_MAIN.moveTo(9);
    child<QToolButton>("SpeedButton25")->click();
    QCOMPARE(child<QComboBox>("ComboBox8")->currentText(), QStringLiteral("KCV+"));
    QCOMPARE(child<QComboBox>("ComboBox9")->currentText(), QStringLiteral("D1"));
    // The path combo carries the whole 1,000-character path, not a shortened one.
    QCOMPARE(child<QComboBox>("ComboBox10")->currentText().size(), 1000);
    QCOMPARE(child<QLineEdit>("Edit20")->text(), QStringLiteral("5"));
    QCOMPARE(child<QLineEdit>("Edit21")->text(), QStringLiteral("5"));
    // Prices arrive formatted with two decimals, not as the "12.5" the user might type.
    QCOMPARE(child<QLineEdit>("Edit22")->text(), QStringLiteral("12.50"));
    QCOMPARE(child<QLineEdit>("Edit23")->text(), QStringLiteral("12.50"));
    QCOMPARE(child<QComboBox>("ComboBox11")->currentText(), QStringLiteral("UAH"));
    QCOMPARE(child<QLineEdit>("Edit24")->text(), QStringLiteral("9"));
    QCOMPARE(child<QLineEdit>("Edit25")->text(), QStringLiteral("9"));
    // Substituting fills the fields but ticks no box, so the next search still depends on what the
    // user ticks.
    for (const char* box : {"CheckBox5", "CheckBox9", "CheckBox8", "CheckBox7", "CheckBox12", "CheckBox11", "CheckBox2"})
        QVERIFY2(!child<QCheckBox>(box)->isChecked(), box);
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 10);  // no search ran
}

void TestSearchBatchPanels::substituteOnAnEmptyTable()
{
    // Every SHOP row is deleted and the table is reopened so the view is empty. The button then
    // reports an empty table instead of filling the fields.
    db_->sql({"DELETE FROM SHOP"});
    db_->show(kShop);
    child<QToolButton>("SpeedButton25")->click();
    QCOMPARE(dialogs_->messages, QStringList{"The table is empty"});
}

// Searching by status "-" leaves rows 5, 6 and 10. Position 2 of that set is row 6. After the grid
// menu's N10 item shows the whole table, the current record is still row 6, not whatever sits at
// position 2 of the full table.
void TestSearchBatchPanels::popupItemShowsTheGeneralTable()
{
    child<QCheckBox>("CheckBox5")->setChecked(true);
    child<QComboBox>("ComboBox8")->setEditText("-");
    child<QToolButton>("SpeedButton24")->click();
    View& view = db_->data.TABLE_MAIN;
    QCOMPARE(shownRows(view), (QList<int>{5, 6, 10}));
    view.moveTo(2);
    // N10 belongs to the grid's pop-up menu, so it is looked up there and not among the panel's
    // own widgets.
    QAction* n10 = panel_->gridMenu()->findChild<QAction*>("N10");
    QVERIFY(n10);
    QCOMPARE(n10->text(), QStringLiteral("General table"));
    n10->trigger();
    QVERIFY(db_->state.searchFilter.isEmpty());
    QCOMPARE(view.recordCount(), 10);
    QCOMPARE(view.value("TM_X").toInt(), 6);
}

// Opening the drop-down fills the status combo with the stored statuses that contain the edit text
// "-". The typed text itself stays in the edit field.
void TestSearchBatchPanels::valueListOnDropDown()
{
    auto* status = child<QComboBox>("ComboBox8");
    status->setEditText("-");
    status->showPopup();
    QStringList listed;
    for (int i = 0; i < status->count(); ++i)
        listed << status->itemText(i);
    status->hidePopup();
    QCOMPARE(listed, (QStringList{"M-", "T-"}));
    QCOMPARE(status->currentText(), QStringLiteral("-"));
}

// Two currencies are given to the settings before the batch is built, so the currency combo has
// something to list.
void TestSearchBatchPanels::batchFromTheButtons()
{
    db_->state.settings.currencies = QStringList{"UAH", "EUR"};
    db_->data.TABLE_MAIN.moveTo(8);  // M+ D
    // The labels show the current line number and the current row's name.
    QCOMPARE(child<QLabel>("StaticText3")->text(), QStringLiteral("8"));
    QCOMPARE(child<QLabel>("Label40")->text(), QStringLiteral("D"));
    auto* codes = child<QComboBox>("ComboBox6");
    // The code combo offers 13 codes, one for each line of the legend checked in the captions
    // test.
    QCOMPARE(codes->count(), 13);
    QCOMPARE(codes->currentText(), QStringLiteral("M+"));
    // Adding twice, the second time after choosing CV-, builds the list M+ then CV- in the order
    // added.
    child<QToolButton>("SpeedButton16")->click();
    codes->setCurrentIndex(codes->findText("CV-"));
    child<QToolButton>("SpeedButton16")->click();
    QCOMPARE(panel_->batchPanel()->codes(), (QStringList{"M+", "CV-"}));

    // No default currency yet.
    child<QToolButton>("SpeedButton33")->click();
    QCOMPARE(dialogs_->messages, QStringList{"Select a currency by default because you have a line for the Price"});
    auto* currency = child<QComboBox>("ComboBox7");
    // Opening the currency drop-down fills it from the settings' two currencies. Index 1 is then
    // EUR.
    currency->showPopup();
    currency->hidePopup();
    QCOMPARE(currency->count(), 2);
    currency->setCurrentIndex(1);

    // The insertion asks one question first. The queued yes lets it go ahead.
    dialogs_->queueAnswer(true);
    child<QToolButton>("SpeedButton33")->click();
    QCOMPARE(dialogs_->questions, QStringList{"Add as a subgroup of the selected entries ?"});
    // One row per listed code brings the table from 10 to 12 records, and the current record stays
    // at 8.
    QCOMPARE(db_->data.TABLE_MAIN.recordCount(), 12);
    QCOMPARE(db_->data.TABLE_MAIN.recNo(), 8);
    // Row 10 is read back. It holds the list's second code, CV-, named Name_2 and carrying the
    // chosen EUR.
    QCOMPARE(db_->sql({"SELECT TM_STATUS, TM_NAME, TM_VALUTA FROM SHOP WHERE TM_X = 10"}).rows[0],
             (QVector<QVariant>{"CV-", "Name_2", "EUR"}));
    // Runs the fixture's tree check over SHOP after the insert.
    VERIFY_TREE(*db_, kShop);
    // The list and the currency stay for the next batch.
    QCOMPARE(panel_->batchPanel()->codes(), (QStringList{"M+", "CV-"}));
    QCOMPARE(currency->currentText(), QStringLiteral("EUR"));
}

// Three adds put three entries in the list. Declining the delete question leaves 3 entries;
// accepting it leaves 2. Clear List then empties the list after its own question. Every question
// is recorded in order, including the declined one.
void TestSearchBatchPanels::batchListEditing()
{
    auto* list = child<QListWidget>("ListBox1");
    for (int i = 0; i < 3; ++i)
        child<QToolButton>("SpeedButton16")->click();
    list->setCurrentRow(1);
    dialogs_->queueAnswer(false);
    child<QToolButton>("SpeedButton32")->click();
    QCOMPARE(list->count(), 3);
    dialogs_->queueAnswer(true);
    child<QToolButton>("SpeedButton32")->click();
    QCOMPARE(list->count(), 2);
    dialogs_->queueAnswer(true);
    child<QToolButton>("SpeedButton29")->click();
    QCOMPARE(list->count(), 0);
    QCOMPARE(dialogs_->questions, (QStringList{"Delete record ?", "Delete record ?", "Clear List ?"}));
}

// Each row pairs a locale for LC_ALL with a control key and its expected caption. C.UTF-8 gives
// the English texts. Keys of the form "tab N" and "LegendText N" name a tab or a legend line by
// index, and any other key is an object name.
void TestSearchBatchPanels::captions_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    const QByteArray en = "C.UTF-8";
    const QByteArray ru = "ru_RU.UTF-8";
    // Names each data row after its locale and control, so a failing caption is easy to locate.
    const auto row = [](const QByteArray& locale, const char* control, const QString& caption) {
        QTest::addRow("%s %s", locale.constData(), control) << locale << QString::fromLatin1(control) << caption;
    };
    row(en, "tab 0", "  Search the table ...  ");
    row(ru, "tab 0", "  Поиск по таблице ...  ");
    row(en, "tab 2", "  Editing Group Records  ");
    row(ru, "tab 2", "  Редактирование группы записей  ");
    row(en, "SpeedButton24", "Search ...");
    row(ru, "SpeedButton24", "Поиск ...");
    row(en, "SpeedButton25", "Substitute the data from a string");
    row(ru, "SpeedButton25", "Подставить данные из строки");
    row(en, "SpeedButton26", "General table");
    row(ru, "SpeedButton26", "Общая таблица");
    row(en, "N10", "General table");
    row(ru, "N10", "Общая таблица");
    row(en, "CheckBox5", "Status");
    row(en, "CheckBox9", "Names row");
    row(ru, "CheckBox9", "Назва строки");
    row(en, "CheckBox8", "Path or description");
    row(ru, "CheckBox7", "Количество");
    row(en, "CheckBox12", "Price");
    row(ru, "CheckBox11", "Валюта");
    row(en, "CheckBox2", "Line number");
    row(ru, "CheckBox2", "Номер строки");
    row(en, "GroupBox12", "  Batch creation of submenus (with subsequent editing) ...  ");
    row(ru, "GroupBox12", "  Групповое создание подменю (с последующим редактированием) ...  ");
    row(en, "StaticText3_Label", "X main line");
    row(ru, "Label40_Label", "Название главной строки");
    row(en, "ComboBox7_Label", "default currency");
    row(ru, "ComboBox7_Label", "валюта по умолчанию");
    row(en, "SpeedButton16", "Add to the list");
    row(ru, "SpeedButton16", "Добавить в список");
    row(en, "SpeedButton32", "Delete record");
    row(ru, "SpeedButton32", "Удалить запись");
    row(en, "SpeedButton29", "Clear List");
    row(ru, "SpeedButton29", "Очистить список");
    row(en, "SpeedButton33", "Add as a subgroup of the selected entries");
    row(ru, "SpeedButton33", "Добавить как подгруппу к выбранной записи");
    row(en, "LegendBox", "  acronyms ...  ");
    row(ru, "LegendBox", "  сокращенные названия ...  ");
    row(en, "LegendText 0", "<M+> ---- menu item with the possibility of comments [menu name][description]");
    row(ru, "LegendText 12",
        "<KCV-> -- ценник без возможности комментария [название][описание][количество][цена][валюта]");
}

void TestSearchBatchPanels::captions()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, control);
    QFETCH(QString, caption);
    // LC_ALL is saved and set before the panel is built, because the panel reads its captions when
    // it is constructed. The scope guard restores the old value even when a QCOMPARE below returns
    // early.
    const QByteArray previous = qgetenv("LC_ALL");
    qputenv("LC_ALL", locale);
    auto restore = qScopeGuard([&] { qputenv("LC_ALL", previous); });
    DataPanel panel(db_->state);

    QString text;
    if (control.startsWith("tab ")) {
        // mid(4) skips the "tab " prefix to leave the tab index.
        text = panel.pageControl()->tabText(control.mid(4).toInt());
    } else if (control.startsWith("LegendText ")) {
        const QStringList lines = panel.findChild<QPlainTextEdit*>("LegendText")->toPlainText().split('\n');
        // The legend must have exactly 13 lines. mid(11) skips "LegendText " to leave the index,
        // and value() gives an empty string for an index out of range.
        QCOMPARE(lines.size(), 13);
        text = lines.value(control.mid(11).toInt());
    } else if (control == "N10") {
        text = panel.gridMenu()->findChild<QAction*>("N10")->text();
    } else if (auto* box = panel.findChild<QGroupBox*>(control)) {
        text = box->title();
    } else if (auto* label = panel.findChild<QLabel*>(control)) {
        text = label->text();
    } else if (auto* button = panel.findChild<QAbstractButton*>(control)) {
        text = button->text();
    }
    QCOMPARE(text, caption);
}

QTEST_MAIN(TestSearchBatchPanels)
#include "test_search_batch_panels.moc"
