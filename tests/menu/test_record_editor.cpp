// The record editor tab offscreen over a real database: mode buttons and
// their captions, the view's hooks loading the current row, the status
// selector's marks, the guards of the text, quantity and price fields, the
// name and currency drop-downs, and whole actions driven through the tab
// and its text window.
#include "Child.h"
#include "RecordFixture.h"
#include "ScriptedDialogs.h"

#include "menu/RecordEditing.h"
#include "menu/ui/DataPanel.h"
#include "menu/ui/RecordEditor.h"
#include "menu/ui/TextWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <cmath>

using namespace pelmora;
using namespace pelmora::menu;
using namespace pelmora::test;

namespace {

// Qt Test suite that builds a fresh editor tab over a database reset before every test, with a
// three-entry currency list, and tears it down afterwards. Widgets are reached by object name
// through the child helper. The view's cursor is moved directly on the shared table, so the
// editor's hooks can be checked without clicks. Scripted dialogs stand in for confirmation
// questions. Tests queue a yes answer before pressing the action button, and cleanup fails the
// test if a question came unscripted or an answer was left unused.
const QString kShop = RecordDatabase::kShop;

// Returns the item texts in list order, so whole lists can be compared at once; an empty box gives
// an empty list.
QStringList items(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// The contrast of two colours as the web's accessibility rules measure it.
double contrastRatio(const QColor& a, const QColor& b)
{
    // Relative luminance: each sRGB channel is linearised, small values divided by 12.92 and
    // larger ones raised to the power 2.4, then weighted green-heavy.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter luminance plus 0.05 over the darker plus 0.05, so the order of the arguments
    // does not matter; black on white gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

// Qt Test runs each private slot as a test, calling init before and cleanup after each one; a slot
// with the _data suffix supplies rows to its namesake.
class TestRecordEditor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void modeButtons();
    void hooksLoadTheCurrentRow();
    void createModeKeepsTheFields();
    void statusChangeClearsAndMarks_data();
    void statusChangeClearsAndMarks();
    void textFieldSwallowsKeys();
    void numericFields_data();
    void numericFields();
    void numericFieldsEditingShortcuts();
    void nameAndCurrencyDropDowns();

    void createWithTheTextWindow();
    void priceTypedWithAComma();
    void editTextThroughTheWindow_data();
    void editTextThroughTheWindow();
    void deleteSubtreeThroughTheTab();
    void textWindowPageFollowsTheStatus();
    void dataPanelHoldsTheEditor();
    void russianCaptions();

private:
    template <typename T>
    T* child(const char* name, QObject* parent = nullptr)
    {
        // Searches under the given parent, or under the editor under test when none is given;
        // widgets of the text window need the window passed explicitly.
        return test::requiredChild<T>(parent ? parent : editor_, name);
    }
    // Presses a tool button of the editor by object name, as a left mouse click.
    void click(const char* button) { QTest::mouseClick(child<QToolButton>(button), Qt::LeftButton); }
    void chooseStatus(const QString& code);
    void typeName(const QString& name);
    void approveText(const QString& text);

    // Created once for the whole run and reset in init, so every test starts from the same sample
    // rows.
    RecordDatabase* db_ = nullptr;
    ScriptedDialogs* dialogs_ = nullptr;
    // Rebuilt for every test, so mode, fields and loaded row never carry over between tests.
    RecordEditor* editor_ = nullptr;
};

void TestRecordEditor::initTestCase()
{
    db_ = new RecordDatabase;
}

void TestRecordEditor::cleanupTestCase()
{
    delete db_;
}

void TestRecordEditor::init()
{
    dialogs_ = new ScriptedDialogs;
    // The reset comes before the editor is built, so the editor reads the fresh state.
    db_->reset();
    // Index 1 is EUR and index 2 the Cyrillic entry; priceTypedWithAComma and
    // nameAndCurrencyDropDowns pick them by these positions.
    db_->state.settings.currencies = {QStringLiteral("UAH"), QStringLiteral("EUR"), QStringLiteral("грн")};
    editor_ = new RecordEditor(db_->state);
    // Shown so that visibility checks and keyboard input act on a live widget.
    editor_->show();
}

void TestRecordEditor::cleanup()
{
    // Every test must script every question it causes and use up every answer it queues.
    QVERIFY(!dialogs_->unexpectedQuestion);
    QCOMPARE(dialogs_->pendingAnswers(), 0);
    delete editor_;
    delete dialogs_;
}

void TestRecordEditor::chooseStatus(const QString& code)
{
    auto* box = child<QComboBox>("ComboBox1");
    const int position = statusPosition(code);
    // setCurrentIndex alone does not emit activated, which Qt sends only for a user's pick, so the
    // signal is emitted by hand to run the editor's handler for a chosen status.
    box->setCurrentIndex(position);
    emit box->activated(position);  // as the operator's choice
}

void TestRecordEditor::typeName(const QString& name)
{
    auto* box = child<QComboBox>("ComboBox3");
    // Cleared and then inserted through the line edit, so the name arrives as typed text rather
    // than as a chosen list item.
    box->lineEdit()->clear();
    box->lineEdit()->insert(name);
}

void TestRecordEditor::approveText(const QString& text)
{
    // SpeedButton31 opens the text window; while it is open the editor tab stays disabled.
    click("SpeedButton31");
    TForm7& form = editor_->textWindow();
    QVERIFY(form.isVisible());
    QVERIFY(!editor_->isEnabled());
    child<QPlainTextEdit>("Memo1", &form)->setPlainText(text);
    // SpeedButton2 of the window approves the text, which closes the window and enables the tab
    // again.
    QTest::mouseClick(child<QToolButton>("SpeedButton2", &form), Qt::LeftButton);
    QVERIFY(!form.isVisible());
    QVERIFY(editor_->isEnabled());
}

void TestRecordEditor::modeButtons()
{
    struct Mode {
        const char* button;
        QString action;
        bool statusEnabled;
    };
    // Per mode: the button pressed, the caption the action button SpeedButton21 should then show,
    // and whether the status selector may be changed, which is only while creating.
    const Mode modes[] = {{"SpeedButton18", QStringLiteral("Action <Edit>"), false},
                          {"SpeedButton19", QStringLiteral("Action <Delete>"), false},
                          {"SpeedButton17", QStringLiteral("Action <Create>"), true}};
    // A new editor starts in create mode.
    QCOMPARE(child<QToolButton>("SpeedButton21")->text(), QStringLiteral("Action <Create>"));
    QVERIFY(child<QToolButton>("SpeedButton17")->isChecked());
    for (const Mode& mode : modes) {
        click(mode.button);
        QCOMPARE(child<QToolButton>("SpeedButton21")->text(), mode.action);
        QCOMPARE(child<QComboBox>("ComboBox1")->isEnabled(), mode.statusEnabled);
        for (const char* name : {"SpeedButton17", "SpeedButton18", "SpeedButton19"}) {
            auto* button = child<QToolButton>(name);
            const bool pressed = qstrcmp(name, mode.button) == 0;
            QCOMPARE(button->isChecked(), pressed);
            // The pressed mode button's caption is black and the other two are yellow.
            QCOMPARE(button->palette().color(QPalette::ButtonText), QColor(pressed ? Qt::black : Qt::yellow));
            // Each caption reads on its button's face (a contrast of 4.5 : 1
            // at least, as for body text).
            const double contrast = contrastRatio(button->palette().color(QPalette::ButtonText),
                                                  button->palette().color(QPalette::Button));
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(name).arg(contrast)));
        }
    }
    // The status selector holds 13 entries, in the order of the status legend.
    QCOMPARE(child<QComboBox>("ComboBox1")->count(), 13);
    QCOMPARE(items(child<QComboBox>("ComboBox1")), statusLegend());
    QCOMPARE(child<QToolButton>("SpeedButton31")->toolTip(), QStringLiteral("Form of editing text or reference path"));
}

void TestRecordEditor::hooksLoadTheCurrentRow()
{
    auto* name = child<QComboBox>("ComboBox3");
    // Before any click, the editor already shows the view's first row: position 1, named Root.
    QCOMPARE(child<QLabel>("StaticText2")->text(), QStringLiteral("1"));
    QCOMPARE(child<QLabel>("Label41")->text(), QStringLiteral("Root"));

    // Entering edit mode loads the row's name and text into the editable fields.
    click("SpeedButton18");
    QCOMPARE(name->currentText(), QStringLiteral("Root"));
    QCOMPARE(editor_->textLines(), QStringList{QStringLiteral("The shop")});

    // Moving the view's cursor alone triggers the editor's hooks; no button is pressed.
    db_->data.TABLE_MAIN.moveTo(9);
    QCOMPARE(child<QLabel>("StaticText2")->text(), QStringLiteral("9"));
    QCOMPARE(child<QLabel>("Label41")->text(), QStringLiteral("D1"));
    QCOMPARE(child<QComboBox>("ComboBox1")->currentIndex(), statusPosition(QStringLiteral("KCV+")));
    QCOMPARE(name->currentText(), QStringLiteral("D1"));
    QCOMPARE(editor_->textLines(), menu::textLines(sampleText(1001, 3)));
    QCOMPARE(child<QComboBox>("ComboBox4")->currentIndex(), 0);
    QCOMPARE(child<QLineEdit>("Edit12")->text(), QStringLiteral("5"));
    // Row 9 stores a price, shown with two decimals.
    QCOMPARE(child<QLineEdit>("Edit19")->text(), QStringLiteral("12.50"));
    // Until its popup opens, the currency box holds only the row's own currency.
    QCOMPARE(items(child<QComboBox>("ComboBox5")), QStringList{QStringLiteral("UAH")});
    QCOMPARE(child<QComboBox>("ComboBox5")->currentText(), QStringLiteral("UAH"));
    // Row 9 is KCV+, so the quantity mark and both price marks are enabled.
    for (const char* mark : {"Label45", "Label46", "Label47"})
        QVERIFY(child<QLabel>(mark)->isEnabled());

    db_->data.TABLE_MAIN.moveTo(5);
    QCOMPARE(name->currentText(), QStringLiteral("Меню Б2"));
    QCOMPARE(editor_->textLines(), QStringList());
    QCOMPARE(child<QLineEdit>("Edit12")->text(), QStringLiteral("0"));
    // A row without a currency still leaves one empty entry in the box.
    QCOMPARE(items(child<QComboBox>("ComboBox5")), QStringList{QString()});
    for (const char* mark : {"Label45", "Label46", "Label47"})
        QVERIFY(!child<QLabel>(mark)->isEnabled());

    // With the view closed, the position reads 0, the caption falls back to "not specified" and
    // the currency box is emptied.
    db_->data.TABLE_MAIN.close();
    QCOMPARE(child<QLabel>("StaticText2")->text(), QStringLiteral("0"));
    QCOMPARE(child<QLabel>("Label41")->text(), QStringLiteral("not specified"));
    QCOMPARE(name->currentText(), QString());
    QCOMPARE(editor_->textLines(), QStringList());
    QCOMPARE(child<QComboBox>("ComboBox5")->count(), 0);
}

void TestRecordEditor::createModeKeepsTheFields()
{
    db_->data.TABLE_MAIN.moveTo(9);
    click("SpeedButton18");
    click("SpeedButton17");  // the loaded row serves as a template
    // In create mode a cursor move updates only the row caption; the name and quantity loaded from
    // row 9 stay as they were.
    db_->data.TABLE_MAIN.moveTo(2);
    QCOMPARE(child<QLabel>("Label41")->text(), QStringLiteral("A"));
    QCOMPARE(child<QComboBox>("ComboBox3")->currentText(), QStringLiteral("D1"));
    QCOMPARE(child<QLineEdit>("Edit12")->text(), QStringLiteral("5"));
    QVERIFY(child<QComboBox>("ComboBox1")->isEnabled());
}

void TestRecordEditor::statusChangeClearsAndMarks_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("quantity");
    QTest::addColumn<bool>("price");
    // One row per status code: the quantity mark is expected for codes starting with K, and the
    // price marks for codes containing CV; KCV+ enables both, CV- only the price marks, T+
    // neither.
    for (const StatusCode& status : statusCodes()) {
        QTest::newRow(qPrintable(status.code))
            << status.code << status.code.startsWith(QLatin1Char('K')) << status.code.contains(QLatin1String("CV"));
    }
}

void TestRecordEditor::statusChangeClearsAndMarks()
{
    QFETCH(QString, code);
    QFETCH(bool, quantity);
    QFETCH(bool, price);
    db_->data.TABLE_MAIN.moveTo(9);
    click("SpeedButton18");
    // Switching from edit to create keeps row 9's values, so the test can check that the status
    // choice clears them.
    click("SpeedButton17");
    chooseStatus(code);
    QCOMPARE(child<QComboBox>("ComboBox3")->currentText(), QString());
    QCOMPARE(editor_->textLines(), QStringList());
    QCOMPARE(child<QComboBox>("ComboBox5")->count(), 0);
    // Empty, "0" greyed: the first digit typed is the number.
    for (const char* name : {"Edit12", "Edit19"}) {
        QCOMPARE(child<QLineEdit>(name)->text(), QString());
        QCOMPARE(child<QLineEdit>(name)->placeholderText(), QStringLiteral("0"));
    }
    // Although both widgets are empty, the editor reports quantity and price as "0".
    QCOMPARE(editor_->fields().quantity, QStringLiteral("0"));
    QCOMPARE(editor_->fields().price, QStringLiteral("0"));
    QCOMPARE(child<QLabel>("Label45")->isEnabled(), quantity);
    QCOMPARE(child<QLabel>("Label46")->isEnabled(), price);
    QCOMPARE(child<QLabel>("Label47")->isEnabled(), price);
}

// The text field is changed only in the text window: moving keys are
// swallowed, and typing (or Enter) opens the window instead of vanishing.
void TestRecordEditor::textFieldSwallowsKeys()
{
    // Row 4's text has more than three lines, so Down or End would visibly move the choice if
    // those keys were not swallowed.
    db_->data.TABLE_MAIN.moveTo(4);
    click("SpeedButton18");
    auto* text = child<QComboBox>("ComboBox4");
    const QStringList lines = editor_->textLines();
    QVERIFY(lines.size() > 3);
    QTest::keyClick(text, Qt::Key_Down);
    QTest::keyClick(text, Qt::Key_End);
    QTest::keyClick(text, Qt::Key_Delete);
    QCOMPARE(text->currentIndex(), 0);
    QVERIFY(!editor_->textWindow().isVisible());
    QTest::keyClicks(text, QStringLiteral("t"));
    QVERIFY(editor_->textWindow().isVisible());
    editor_->textWindow().close();
    QTest::keyClick(text, Qt::Key_Return);
    QVERIFY(editor_->textWindow().isVisible());
    editor_->textWindow().close();
    QCOMPARE(text->currentIndex(), 0);
    QCOMPARE(editor_->textLines(), lines);
    QVERIFY(!text->toolTip().isEmpty());
    // Even a choice made in code snaps back to the first line.
    text->setCurrentIndex(2);  // a line picked from the list
    QCOMPARE(text->currentIndex(), 0);
}

void TestRecordEditor::numericFields_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // In the expected results, a comma becomes a point, the e of an exponent is dropped so "1e9"
    // shows "19", letters leave nothing, and a sign or blank is dropped so "-1 2" shows "12".
    QTest::newRow("comma") << "12,5" << "12.5";
    QTest::newRow("point") << "0.75" << "0.75";
    QTest::newRow("exponent") << "1e9" << "19";
    QTest::newRow("letters") << "abc" << "";
    QTest::newRow("sign and blank") << "-1 2" << "12";
}

void TestRecordEditor::numericFields()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    for (const char* name : {"Edit12", "Edit19"}) {
        auto* field = child<QLineEdit>(name);
        field->clear();
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), shown);
        // Leaving the field must not reformat it, for example "12.5" is not padded to "12.50".
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(field, &leave);
        QCOMPARE(field->text(), shown);
    }
    // An empty quantity field is reported as "0".
    QCOMPARE(editor_->fields().quantity, shown.isEmpty() ? QStringLiteral("0") : shown);
}

// The editing shortcuts work in the number fields; what is pasted keeps
// the digit rule.
void TestRecordEditor::numericFieldsEditingShortcuts()
{
    for (const char* name : {"Edit12", "Edit19"}) {
        auto* field = child<QLineEdit>(name);
        field->clear();
        field->setFocus();
        QTest::keyClicks(field, "12,5");
        // Select-all shows the text already converted from the comma form that was typed.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(field->selectedText(), QStringLiteral("12.5"));
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("12.5"));
        // Cut empties the field, and the clipboard still holds "12.5" for the paste at the next
        // step.
        QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(field->text(), QString());
        // Undo brings back the text that was cut.
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("12.5"));
        field->clear();
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("12.5"));
        field->clear();
        // Pasted foreign text is filtered as typed text is: "a1,5 b-" keeps only 1, the comma
        // turned into a point, and 5.
        QGuiApplication::clipboard()->setText(QStringLiteral("a1,5 b-"));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(field->text(), QStringLiteral("1.5"));
    }
}

void TestRecordEditor::nameAndCurrencyDropDowns()
{
    auto* name = child<QComboBox>("ComboBox3");
    // The name list is filled when the popup opens, from the sample rows that match the typed "B",
    // and the typed text stays.
    typeName(QStringLiteral("B"));
    name->showPopup();
    name->hidePopup();
    QCOMPARE(items(name), (QStringList{"B", "B1", "B2a"}));
    QCOMPARE(name->currentText(), QStringLiteral("B"));

    auto* currency = child<QComboBox>("ComboBox5");
    // Opening the popup loads the configured currencies, with no entry chosen.
    currency->showPopup();
    currency->hidePopup();
    QCOMPARE(items(currency), db_->state.settings.currencies);
    QCOMPARE(currency->currentIndex(), -1);
    // The choice survives a second popup, which must not reload the list over it.
    currency->setCurrentIndex(2);
    currency->showPopup();
    currency->hidePopup();
    QCOMPARE(currency->currentText(), QStringLiteral("грн"));
}

void TestRecordEditor::createWithTheTextWindow()
{
    db_->data.TABLE_MAIN.moveTo(3);
    // Expected table, updated after each insert and compared in full at the end.
    QVector<MenuRow> expected = shopRows();
    // Two children one after another under row 3: the later one comes first.
    for (const QString& name : {QStringLiteral("first"), QStringLiteral("second")}) {
        chooseStatus(QStringLiteral("T+"));
        typeName(name);
        approveText(QStringLiteral("it's \"") + name + QStringLiteral("\"\nline 2"));
        QCOMPARE(editor_->textLines(), (QStringList{QStringLiteral("its ") + name, QStringLiteral("line 2")}));
        // Yes to the create confirmation, which clicking SpeedButton21 asks.
        dialogs_->queueAnswer(true);
        click("SpeedButton21");
        QVERIFY2(dialogs_->messages.isEmpty(), qPrintable(dialogs_->messages.join(QLatin1Char('\n'))));
        // Each new child is expected with the same leading values 4, 4, 3, so the second insert
        // takes the place of the first and pushes it down one; the text is stored with CRLF line
        // ends, including one after the last line.
        expected = withRow(renumbered(expected, 3, 1),
                           {4, 4, 3, QStringLiteral("T+"), name,
                            QStringLiteral("its ") + name + QStringLiteral("\r\nline 2\r\n"), {}, {}, {}});
        VERIFY_TREE(*db_, kShop);
        // After the insert, the cursor stays on row 3.
        QCOMPARE(child<QLabel>("StaticText2")->text(), QStringLiteral("3"));
    }
    QCOMPARE(db_->content(kShop), describe(expected));
    // One create question per insert, so two.
    QCOMPARE(dialogs_->questions, QStringList(2, RecordEditing::createQuestion()));
}

void TestRecordEditor::priceTypedWithAComma()
{
    db_->data.TABLE_MAIN.moveTo(10);
    // CV- is a status with price marks, so a price and currency are accepted.
    chooseStatus(QStringLiteral("CV-"));
    typeName(QStringLiteral("Tea"));
    auto* price = child<QLineEdit>("Edit19");
    price->clear();
    QTest::keyClicks(price, QStringLiteral("12,5"));
    QCOMPARE(price->text(), QStringLiteral("12.5"));
    auto* currency = child<QComboBox>("ComboBox5");
    currency->showPopup();
    currency->hidePopup();
    // EUR, at index 1 of the list the popup loaded from the settings.
    currency->setCurrentIndex(1);
    dialogs_->queueAnswer(true);
    click("SpeedButton21");
    QVERIFY(dialogs_->messages.isEmpty());
    // The price typed as 12,5 is stored as "12.50", and the new row takes number 11.
    const QVector<MenuRow> expected = withRow(
        shopRows(), {11, 4, 10, QStringLiteral("CV-"), QStringLiteral("Tea"), {}, {}, QStringLiteral("12.50"),
                     QStringLiteral("EUR")});
    QCOMPARE(db_->content(kShop), describe(expected));
    VERIFY_TREE(*db_, kShop);
}

void TestRecordEditor::editTextThroughTheWindow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    // Row 3's 2500-character text replaced by a ten-character one gets a trailing CRLF, and an
    // empty text stays empty.
    QTest::newRow("2500 to 10") << QStringLiteral("ten chars!") << QStringLiteral("ten chars!\r\n");
    QTest::newRow("2500 to empty") << QString() << QString();
}

void TestRecordEditor::editTextThroughTheWindow()
{
    QFETCH(QString, text);
    QFETCH(QString, stored);
    db_->data.TABLE_MAIN.moveTo(3);  // a menu: its description may be empty
    click("SpeedButton18");
    QCOMPARE(editor_->textLines(), menu::textLines(sampleText(2500, 10)));
    approveText(text);
    dialogs_->queueAnswer(true);
    click("SpeedButton21");
    QCOMPARE(dialogs_->questions, QStringList{RecordEditing::editQuestion()});
    QVERIFY(dialogs_->messages.isEmpty());
    QVector<MenuRow> expected = shopRows();
    expected[2].text = stored;
    QCOMPARE(db_->content(kShop), describe(expected));
    // After the edit, the side text table holds no rows for row 3 of SHOP.
    QCOMPARE(db_->count(QStringLiteral("TABLETEXT WHERE TT_NAMETABLE = 'SHOP' AND TT_NMAIN = 3")), 0);
    VERIFY_TREE(*db_, kShop);
    // Reloaded from the refreshed view.
    QCOMPARE(editor_->textLines(), menu::textLines(stored));
}

void TestRecordEditor::deleteSubtreeThroughTheTab()
{
    db_->data.TABLE_MAIN.moveTo(3);
    // Delete mode loads the row to be removed, so its name shows before confirming.
    click("SpeedButton19");
    QCOMPARE(child<QComboBox>("ComboBox3")->currentText(), QStringLiteral("B"));
    dialogs_->queueAnswer(true);
    click("SpeedButton21");
    QCOMPARE(dialogs_->questions, QStringList{RecordEditing::deleteSubtreeQuestion()});
    // The expected table drops rows 3 to 6, the subtree of B, and the later rows move down by
    // four.
    QCOMPARE(db_->content(kShop), describe(renumbered(withoutRows(shopRows(), 3, 6), 6, -4)));
    VERIFY_TREE(*db_, kShop);
    // The row now at position 3 is loaded.
    QCOMPARE(child<QLabel>("StaticText2")->text(), QStringLiteral("3"));
    QCOMPARE(child<QLabel>("Label41")->text(), QStringLiteral("C"));
    QCOMPARE(child<QComboBox>("ComboBox3")->currentText(), QStringLiteral("C"));
}

void TestRecordEditor::textWindowPageFollowsTheStatus()
{
    // Row 7 stores a picture path, so the window opens on its image page.
    db_->data.TABLE_MAIN.moveTo(7);
    click("SpeedButton18");
    click("SpeedButton31");
    TForm7& form = editor_->textWindow();
    QCOMPARE(form.page(), TForm7::Page::Image);
    QCOMPARE(child<QLineEdit>("Edit1", &form)->text(), QStringLiteral("/pictures/c.jpg"));
    // For this stored path the picture label shows the wrong-path text instead of an image.
    QCOMPARE(child<QLabel>("Image1", &form)->text(), TForm7::wrongPathText());
    QVERIFY(!editor_->isEnabled());
    // Closing the window without approving still enables the tab again.
    form.close();
    QVERIFY(editor_->isEnabled());

    click("SpeedButton17");
    // The same window object opens on the Wap page once status W is chosen in create mode.
    chooseStatus(QStringLiteral("W"));
    click("SpeedButton31");
    QCOMPARE(form.page(), TForm7::Page::Wap);
    form.close();
}

void TestRecordEditor::dataPanelHoldsTheEditor()
{
    menu::DataPanel panel(db_->state);
    QTabWidget* tabs = panel.pageControl();
    // The editor sits in the panel's second tab, found by type rather than by name.
    auto* embedded = tabs->widget(1)->findChild<RecordEditor*>();
    QVERIFY(embedded);
    QCOMPARE(tabs->tabText(1), QStringLiteral("  Edit selected record  "));
    db_->data.TABLE_MAIN.moveTo(4);
    // The embedded editor follows the shared view as the standalone one does.
    QCOMPARE(embedded->findChild<QLabel*>(QStringLiteral("StaticText2"))->text(), QStringLiteral("4"));
}

void TestRecordEditor::russianCaptions()
{
    // Set before the editor is built, so its captions come out in Russian.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    // Restores the C locale when the test leaves, also when a failed comparison returns early.
    auto english = qScopeGuard([] { qputenv("LC_ALL", "C.UTF-8"); });
    // Closed so that Label41 shows its "not specified" caption.
    db_->data.TABLE_MAIN.close();
    RecordEditor russian(db_->state);
    // Buttons and labels both expose a text property, so one lambda reads either.
    auto text = [&](const char* name) { return russian.findChild<QWidget*>(QLatin1String(name))->property("text").toString(); };
    QCOMPARE(text("SpeedButton21"), QStringLiteral("Действие <Создать>"));
    QCOMPARE(text("SpeedButton18"), QStringLiteral("Редактировать"));
    QCOMPARE(text("Label41"), QStringLiteral("не задано"));
    QCOMPARE(text("Label8"), QStringLiteral("X главная строка"));
    QCOMPARE(text("Label48"), QStringLiteral("* Обязательный параметр"));
    QCOMPARE(text("Label49"), QStringLiteral("Для меню и ценника \"Путь или описание\" можна оставлять пустым"));
    QCOMPARE(russian.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->itemText(0),
             QStringLiteral("<M+> ---- позиция меню с возможностью комментария [название меню][описание]"));
}

// Generates main, which runs every test slot of the class.
QTEST_MAIN(TestRecordEditor)
#include "test_record_editor.moc"
