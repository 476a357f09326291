// The comment journal window on a real database: its condition, the sort
// orders (dates by the moment they name), the two panes, the deletes with
// their questions (the Delete key included), the refresh that keeps the
// operator's place, and the ways in and out of the window.
#include "MessagesFixture.h"
#include "ScriptedDialogs.h"
#include "accounts/ui/JournalWindow.h"
#include "accounts/ui/MessagesWindow.h"
#include "accounts/ui/ViewGrid.h"
#include "platform/DateTimeText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMainWindow>
#include <QAbstractItemModel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

using namespace pelmora;
using namespace pelmora::accounts;
using pelmora::test::MessagesDatabase;
using pelmora::test::ScriptedDialogs;

namespace {

// Entry 1's place link: position 12 in table TABLEMAIN. The place pane turns it into "For table
// [TABLEMAIN]" and "s.n. =12". The grid shows either the menu item's name or the table and number.
const QString kMenuLink = QStringLiteral("<N>12</N><CommentTableMenu>TABLEMAIN</CommentTableMenu>");
// Entry 2's place link: position 7 with an empty message-table tag. The pane reads it as "Form
// table message" and "s.n. =7"; the grid shows "Message s.n. 7".
const QString kMessageLink = QStringLiteral("<N>7</N><CommentTableMsg></CommentTableMsg>");

// Builds the stored date text for noon of the given day, so the date sort can compare the moments
// the entries name.
QString at(int year, int month, int day)
{
    return datetime::dateTimeText(QDateTime(QDate(year, month, day), QTime(12, 0, 0)));
}

// The journal window on four entries, with a main window to disable.
struct Journal {
    // Declared first, so it is destroyed last, after both windows built on its data.
    MessagesDatabase db;
    // Records every question and message the windows raise and answers the questions from a queue,
    // so the delete tests can say yes or no without a real dialog.
    ScriptedDialogs dialogs;
    // The window the journal and the messages window disable while they are open. The tests check
    // this through isEnabled.
    QMainWindow main;
    std::unique_ptr<TForm3> form;
    std::unique_ptr<TForm4> messages;

    // When the database fails to open, both windows stay null. Each test guards with QVERIFY2 on
    // db.ok() before touching form. The four entries are dated 10 Feb, 20 Jan, a non-date text and
    // 5 Jan, so the date sort gives 4, 2, 1, 3.
    Journal()
    {
        if (!db.ok())
            return;
        db.addEntry(1, at(2026, 2, 10), QStringLiteral("bob"), kMenuLink, QStringLiteral("nice\r\nprice"));
        db.addEntry(2, at(2026, 1, 20), QStringLiteral("alice"), kMessageLink, QStringLiteral("it's 'ok'"));
        // Entry 3 has a date that does not parse, Cyrillic text and place markup with no tags. It
        // checks that unparsable dates sort last, that non-Latin text sorts after Latin, and that
        // an unmarked link gives an empty pane.
        db.addEntry(3, QStringLiteral("not a date"), QStringLiteral("Вера"), QStringLiteral("garbage"),
                    QStringLiteral("Привет"));
        // Entry 4's table tag is never closed and it has no position, the case that gives "For
        // table []" and "s.n. =".
        db.addEntry(4, at(2026, 1, 5), QStringLiteral("carol"), QStringLiteral("<CommentTableMenu>SHOP"),
                    QStringLiteral("z"));
        // Both windows share the fixture's data, so rows added or deleted through db.run and
        // addEntry are what they read on their next query.
        form = std::make_unique<TForm3>(db.data);
        messages = std::make_unique<TForm4>(db.data);
        form->setMainWindow(&main);
        form->setMessagesWindow(messages.get());
        messages->setMainWindow(&main);
        main.show();
        // Opening loads the view in the first sort order, by date, before any test shows the
        // window.
        form->openJournalView();
    }
    ~Journal()
    {
        // Closes the windows while the main window and the database still exist, before the member
        // destructors run.
        if (form)
            form->close();
        if (messages)
            messages->close();
    }
    // Finds a child widget or action by its object name; the result is null when no such child
    // exists.
    template <typename T>
    T* get(const char* name) const
    {
        return form->findChild<T*>(QLatin1String(name));
    }
    // Lists entry numbers in display order, reading the first column of each loaded row as the
    // number.
    QList<int> shown() const
    {
        QList<int> numbers;
        for (const auto& row : form->journal().TABLE_ZHURNAL.table().rows)
            numbers << row.first().toInt();
        return numbers;
    }
    // The TZ_NUMBER of the view's current row.
    int current() const { return form->journal().TABLE_ZHURNAL.value(QStringLiteral("TZ_NUMBER")).toInt(); }
    // moveTo counts rows from 1, hence the +1. Entry 2 shown as 4, 2, 1, 3 sits at index 1 and
    // moves to row 2.
    void select(int number)
    {
        View& view = form->journal().TABLE_ZHURNAL;
        view.moveTo(shown().indexOf(number) + 1);
    }
    QString pane(const char* name) const { return get<QPlainTextEdit>(name)->toPlainText(); }
    // Typing then pressing Return in a search box is the quick search: it searches on that one
    // field alone.
    void enter(const char* comboBox, const QString& text)
    {
        auto* box = get<QComboBox>(comboBox);
        box->setEditText(text);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }
};

}  // namespace

// QtTest runs the slots in declaration order. All but the two pure-function tests build their own
// Journal, so no state carries between them.
class TestCommentJournal : public QObject {
    Q_OBJECT
private slots:
    void conditionOfEachCriterion();
    void placeColumnNamesTheItem();
    void placePane_data();
    void placePane();
    void sortOrders();
    void panesFollowTheCurrentEntry();
    void quickSearchesAndTheDropDown();
    void deleteKeyAsksFirst();
    void destroyTheSampleDeletesTheSelectionOnly();
    void emptyViewSaysSo();
    void refreshKeepsConditionSortAndEntry();
    void waysInAndOut();
};

void TestCommentJournal::conditionOfEachCriterion()
{
    // No ticked criterion gives an empty condition, which the view treats as the whole journal.
    QVERIFY(journalCondition(JournalSearch{})->isEmpty());
    JournalSearch s;
    s.byDate = s.byClient = s.byComment = s.byPlace = true;
    s.date = QDate(2026, 1, 20);
    s.client = QStringLiteral("a'b");
    s.comment = QStringLiteral("%");
    s.place = QStringLiteral("<N>");
    // Each ticked criterion adds one substring LIKE clause, joined by AND in the order date,
    // client, comment, place. The typed values, the quote and the percent sign included, go as
    // bound parameters rather than into the SQL text.
    const Condition c = *journalCondition(s);
    QCOMPARE(c.sql, QStringLiteral("WHERE (TZ_DATATIME LIKE '%' || CAST(? AS VARCHAR(8000)) || '%')"
                                   " AND (TZ_NAMECLIENT LIKE '%' || CAST(? AS VARCHAR(8000)) || '%')"
                                   " AND (TZ_KOMENT LIKE '%' || CAST(? AS VARCHAR(8000)) || '%')"
                                   " AND (TZ_DATABASE_LINK LIKE '%' || CAST(? AS VARCHAR(8000)) || '%')"));
    // The date criterion binds only the day's text, so it matches any time on that day within the
    // stored date-and-time text.
    QCOMPARE(c.params, (QVariantList{datetime::dateText(QDate(2026, 1, 20)), QStringLiteral("a'b"),
                                     QStringLiteral("%"), QStringLiteral("<N>")}));
}

void TestCommentJournal::placePane_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("menu table") << kMenuLink << QStringList{"For table [TABLEMAIN]", "s.n. =12"};
    QTest::newRow("messages") << kMessageLink << QStringList{"Form table message", "s.n. =7"};
    // Without recognised markup both lines are dropped, not printed blank.
    QTest::newRow("no markup") << "garbage" << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};
    // A table tag with no closing tag still yields both lines, with empty brackets and an empty
    // number.
    QTest::newRow("unclosed table, no position") << "<CommentTableMenu>SHOP" << QStringList{"For table []", "s.n. ="};
    // The position may follow the table tag; tag order does not matter.
    QTest::newRow("position after the table") << "<CommentTableMenu>T1</CommentTableMenu><N>3</N>"
                                              << QStringList{"For table [T1]", "s.n. =3"};
}

void TestCommentJournal::placePane()
{
    QFETCH(QString, link);
    QFETCH(QStringList, lines);
    QCOMPARE(placePaneLines(link), lines);
}

void TestCommentJournal::sortOrders()
{
    Journal j;
    QVERIFY2(j.db.ok(), qPrintable(j.db.error));
    // Opening the database chose the first order: dates by their moment,
    // the text that is no date last.
    QCOMPARE(j.form->journal().sortOrder(), int(kSortByDate));
    QVERIFY(j.get<QRadioButton>("RadioGroup1Item0")->isChecked());
    // By date: 4 (5 Jan), 2 (20 Jan), 1 (10 Feb), then 3, whose text is no date.
    QCOMPARE(j.shown(), (QList<int>{4, 2, 1, 3}));

    j.form->show();
    // Entry 2 is at row 2 in the date order; the row, not the entry, is what a re-sort keeps.
    j.select(2);  // row 2
    j.get<QRadioButton>("RadioGroup1Item1")->click();
    QCOMPARE(j.shown(), (QList<int>{2, 1, 4, 3}));  // alice, bob, carol, Вера
    // Row 2 of the client order is bob, entry 1.
    QCOMPARE(j.current(), 1);                       // the same row number
    j.get<QRadioButton>("RadioGroup1Item2")->click();
    QCOMPARE(j.shown(), (QList<int>{2, 1, 4, 3}));  // it's, nice, z, Привет
    j.get<QRadioButton>("RadioGroup1Item3")->click();
    // The place order compares the raw link text, so the unclosed "<CommentTableMenu>SHOP" sorts
    // before the "<N>" links.
    QCOMPARE(j.shown(), (QList<int>{4, 1, 2, 3}));  // <Comm..., <N>12..., <N>7..., garbage
}

// The grid names what a comment is about: the menu item by its name (the
// table and number when the row is gone), a message by its number; other
// markup shows without its tags.
void TestCommentJournal::placeColumnNamesTheItem()
{
    Journal j;
    QVERIFY2(j.db.ok(), qPrintable(j.db.error));
    // Returns the grid's display text in the place column for the row where the given entry is
    // shown.
    const auto place = [&j](int number) {
        const fb::ResultTable& rows = j.form->journal().TABLE_ZHURNAL.table();
        const int column = rows.column(QStringLiteral("TZ_DATABASE_LINK"));
        auto* grid = j.get<ViewGrid>("DBGrid1");
        return grid->model()->index(j.shown().indexOf(number), column).data().toString();
    };
    j.form->show();
    // No TABLEMAIN row matches yet, so the grid falls back to the table and number.
    QCOMPARE(place(1), QStringLiteral("TABLEMAIN, s.n. 12"));
    QCOMPARE(place(2), QStringLiteral("Message s.n. 7"));
    QCOMPARE(place(3), QStringLiteral("garbage"));
    QVERIFY(!place(4).contains(QLatin1Char('<')));
    // Closing and reopening reloads the view, so the inserted menu row below is seen.
    j.form->close();

    j.db.run(QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) "
                            "VALUES (12, 1, 0, 'M+', 'Borscht')"));
    j.form->show();
    QCOMPARE(place(1), QStringLiteral("TABLEMAIN: \"Borscht\" (s.n. 12)"));
    // The pane keeps its two lines.
    j.select(1);
    // The named item changes only the grid; the pane still shows the link's two raw lines.
    QCOMPARE(j.pane("Memo1"), QStringLiteral("For table [TABLEMAIN]\ns.n. =12"));
    j.form->close();
}

void TestCommentJournal::panesFollowTheCurrentEntry()
{
    Journal j;
    QVERIFY2(j.db.ok(), qPrintable(j.db.error));
    j.form->show();
    j.select(1);
    QCOMPARE(j.pane("Memo1"), QStringLiteral("For table [TABLEMAIN]\ns.n. =12"));
    // The stored CR LF comes out as one newline in the pane.
    QCOMPARE(j.pane("Memo2"), QStringLiteral("nice\nprice"));
    // Choosing a row in the grid moves the view.
    auto* grid = j.get<ViewGrid>("DBGrid1");
    // Setting the grid's current index moves the view's current row, and the panes follow.
    grid->setCurrentIndex(grid->model()->index(j.shown().indexOf(2), 0));
    QCOMPARE(j.current(), 2);
    QCOMPARE(j.pane("Memo1"), QStringLiteral("Form table message\ns.n. =7"));
    QCOMPARE(j.pane("Memo2"), QStringLiteral("it's 'ok'"));
    j.select(3);
    QCOMPARE(j.pane("Memo1"), QString());
    QCOMPARE(j.pane("Memo2"), QStringLiteral("Привет"));
    j.form->close();
    // Closing the window clears the panes.
    QCOMPARE(j.pane("Memo2"), QString());
}

void TestCommentJournal::quickSearchesAndTheDropDown()
{
    Journal j;
    QVERIFY2(j.db.ok(), qPrintable(j.db.error));
    j.form->show();
    auto* client = j.get<QCheckBox>("CheckBox2");
    client->setChecked(true);  // ticked before: still unticked afterwards
    j.enter("ComboBox1", QStringLiteral("o"));
    // "o" matches carol and bob, shown by date: carol (5 Jan) before bob (10 Feb).
    QCOMPARE(j.shown(), (QList<int>{4, 1}));  // carol, bob by date
    QVERIFY(!client->isChecked());
    // A quick search replaces the whole condition with its one field, so only "o" is bound.
    QCOMPARE(j.form->condition().params, QVariantList{QStringLiteral("o")});

    // Again a replacement: only alice's comment contains 'ok', and the client filter no longer
    // applies.
    j.enter("ComboBox2", QStringLiteral("'ok'"));
    QCOMPARE(j.shown(), QList<int>{2});
    j.enter("ComboBox3", QStringLiteral("CommentTableMenu"));
    QCOMPARE(j.shown(), (QList<int>{4, 1}));

    // Changing the date picker searches by that day alone, leaves its checkbox unticked and drops
    // the place search.
    j.get<QDateEdit>("DateTimePicker1")->setDate(QDate(2026, 1, 20));
    QCOMPARE(j.shown(), QList<int>{2});
    QVERIFY(!j.get<QCheckBox>("CheckBox1")->isChecked());

    // The search button uses what is ticked.
    j.get<QCheckBox>("CheckBox2")->setChecked(true);
    j.get<QComboBox>("ComboBox1")->setEditText(QStringLiteral("zzz"));
    j.get<QToolButton>("SpeedButton1")->click();
    // The ticked client box and "zzz" match no one.
    QCOMPARE(j.shown(), QList<int>{});
    // Clearing the search brings back all four entries with an empty condition.
    j.get<QToolButton>("SpeedButton3")->click();
    QCOMPARE(j.shown().size(), 4);
    QVERIFY(j.form->condition().isEmpty());

    auto* box = j.get<QComboBox>("ComboBox1");
    box->setEditText(QStringLiteral("a"));
    // Opening the drop-down fills it with the client names that contain the typed text, and leaves
    // the typed text in the edit box.
    box->showPopup();
    QStringList listed;
    for (int i = 0; i < box->count(); ++i)
        listed << box->itemText(i);
    box->hidePopup();
    QCOMPARE(listed, (QStringList{QStringLiteral("alice"), QStringLiteral("carol")}));
    QCOMPARE(box->currentText(), QStringLiteral("a"));
    QCOMPARE(j.dialogs.messages, QStringList{});
}

void TestCommentJournal::deleteKeyAsksFirst()
{
    Journal j;
    QVERIFY2(j.db.ok(), qPrintable(j.db.error));
    j.form->show();
    j.select(2);
    auto* grid = j.get<ViewGrid>("DBGrid1");
    // Answering no leaves the table unchanged; only the question is recorded.
    j.dialogs.queueAnswer(false);
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(j.dialogs.questions, QStringList{QStringLiteral("Destroy the selected record ?")});
    QCOMPARE(j.db.numbers(QStringLiteral("ZHURNAL"), QStringLiteral("TZ_NUMBER")), (QList<int>{1, 2, 3, 4}));

    j.dialogs.queueAnswer(true);
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(j.db.numbers(QStringLiteral("ZHURNAL"), QStringLiteral("TZ_NUMBER")), (QList<int>{1, 3, 4}));
    // After a delete the view reloads in the same order without the entry.
    QCOMPARE(j.shown(), (QList<int>{4, 1, 3}));

    j.select(3);
    j.dialogs.queueAnswer(true);
    // The delete button asks the same question and deletes the current row, entry 3.
    j.get<QToolButton>("SpeedButton4")->click();
    QCOMPARE(j.db.numbers(QStringLiteral("ZHURNAL"), QStringLiteral("TZ_NUMBER")), (QList<int>{1, 4}));
    QCOMPARE(j.dialogs.messages, QStringList{});
}

void TestCommentJournal::destroyTheSampleDeletesTheSelectionOnly()
{
    Journal j;
    QVERIFY2(j.db.ok(), qPrintable(j.db.error));
    j.form->show();
    j.enter("ComboBox1", QStringLiteral("o"));  // bob, carol
    j.dialogs.queueAnswer(true);
    // Destroying the sample deletes every row the current condition selects, here bob's and
    // carol's (1 and 4).
    j.get<QToolButton>("SpeedButton2")->click();
    QCOMPARE(j.dialogs.questions, QStringList{QStringLiteral("Destroy the sample ?")});
    QCOMPARE(j.db.numbers(QStringLiteral("ZHURNAL"), QStringLiteral("TZ_NUMBER")), (QList<int>{2, 3}));

    // With no search the selection is the whole journal.
    j.get<QToolButton>("SpeedButton3")->click();
    j.dialogs.queueAnswer(true);
    j.get<QToolButton>("SpeedButton2")->click();
    QCOMPARE(j.db.numbers(QStringLiteral("ZHURNAL"), QStringLiteral("TZ_NUMBER")), QList<int>{});
    QCOMPARE(j.pane("Memo1"), QString());
}

void TestCommentJournal::emptyViewSaysSo()
{
    Journal j;
    QVERIFY2(j.db.ok(), qPrintable(j.db.error));
    j.form->show();
    // No name contains "nobody", so the view is empty. Both delete buttons then only report that
    // and ask nothing.
    j.enter("ComboBox1", QStringLiteral("nobody"));
    j.get<QToolButton>("SpeedButton4")->click();
    j.get<QToolButton>("SpeedButton2")->click();
    QCOMPARE(j.dialogs.messages, (QStringList{QStringLiteral("The table is empty"), QStringLiteral("The table is empty")}));
    QCOMPARE(j.dialogs.questions, QStringList{});
}

void TestCommentJournal::refreshKeepsConditionSortAndEntry()
{
    Journal j;
    QVERIFY2(j.db.ok(), qPrintable(j.db.error));
    j.form->show();
    j.get<QRadioButton>("RadioGroup1Item1")->click();  // by client name
    j.get<QCheckBox>("CheckBox2")->setChecked(true);
    j.get<QComboBox>("ComboBox1")->setEditText(QStringLiteral("a"));
    j.get<QToolButton>("SpeedButton1")->click();
    // Clients containing "a" in name order: alice, carol.
    QCOMPARE(j.shown(), (QList<int>{2, 4}));  // alice, carol
    j.select(4);
    const Condition before = j.form->condition();

    // A phone comments; the entry sorts before the one the operator reads.
    j.db.addEntry(5, at(2026, 3, 1), QStringLiteral("aaron"), kMenuLink, QStringLiteral("big"));
    j.form->journalChanged();
    // aaron sorts first, yet the current entry is still 4, now at row 3. The refresh keeps the
    // entry, the condition and the sort.
    QCOMPARE(j.shown(), (QList<int>{5, 2, 4}));
    QCOMPARE(j.current(), 4);
    QCOMPARE(j.form->condition(), before);
    QCOMPARE(j.form->journal().sortOrder(), int(kSortByClient));

    // Its own entry gone: the same row number, here the last.
    j.db.run(QStringLiteral("DELETE FROM ZHURNAL WHERE TZ_NUMBER = 4"));
    j.form->journalChanged();
    QCOMPARE(j.shown(), (QList<int>{5, 2}));
    // Entry 4 was at row 3. Two rows remain, so the last row, entry 2, becomes current.
    QCOMPARE(j.current(), 2);
}

void TestCommentJournal::waysInAndOut()
{
    Journal j;
    QVERIFY2(j.db.ok(), qPrintable(j.db.error));
    j.form->show();
    // While the journal is shown, the main window is disabled; closing re-enables it.
    QVERIFY(!j.main.isEnabled());
    j.enter("ComboBox1", QStringLiteral("bob"));
    j.form->close();
    QVERIFY(j.main.isEnabled());

    // Opened again some other way, the search is kept.
    j.form->show();
    QCOMPARE(j.shown(), QList<int>{1});
    Condition exported;
    int exports = 0;
    // Replacing the export handler captures the condition the Excel action passes, instead of
    // writing a file.
    j.form->exportSelection = [&](const Condition& c) {
        exported = c;
        ++exports;
    };
    j.form->findChild<QAction*>(QStringLiteral("Excel1"))->trigger();
    QCOMPARE(exports, 1);
    QCOMPARE(exported, j.form->condition());
    QCOMPARE(exported.params, QVariantList{QStringLiteral("bob")});
    QCOMPARE(j.form->findChild<QMenu*>(QStringLiteral("N2"))->title(), QStringLiteral("Unload the sample in the ..."));
    QCOMPARE(j.form->findChild<QAction*>(QStringLiteral("Excel1"))->text(), QStringLiteral("Excel file"));

    // "Table of personal messages" closes the journal and opens the messages.
    j.form->findChild<QAction*>(QStringLiteral("N4"))->trigger();
    QVERIFY(!j.form->isVisible());
    QVERIFY(j.messages->isVisible());
    // Switching to the messages window keeps the main window disabled until that window closes
    // too.
    QVERIFY(!j.main.isEnabled());
    j.messages->close();
    QVERIFY(j.main.isEnabled());

    // The main window's entry shows the whole journal.
    j.form->openWholeJournal();
    QVERIFY(j.form->isVisible());
    QVERIFY(j.form->condition().isEmpty());
    QCOMPARE(j.shown().size(), 4);
    QCOMPARE(j.form->windowTitle(), QStringLiteral("Journal of posts and comments"));
    j.form->close();

    // The main window's pop-up entries: N9 the messages, N4 the whole journal.
    QMenu clientsMenu;
    // Adds the main window's two entries to a local menu. They are found as its children below.
    addMessageEntries(clientsMenu, *j.messages, *j.form);
    auto* n9 = clientsMenu.findChild<QAction*>(QStringLiteral("N9"));
    auto* n4 = clientsMenu.findChild<QAction*>(QStringLiteral("N4"));
    QVERIFY(n9 && n4);
    QCOMPARE(n9->text(), QStringLiteral("Table of personal messages"));
    QCOMPARE(n4->text(), QStringLiteral("Message history ..."));
    n9->trigger();
    QVERIFY(j.messages->isVisible());
    j.messages->close();
    j.form->show();
    j.enter("ComboBox1", QStringLiteral("bob"));
    j.form->close();
    // This entry drops the "bob" search kept from the last opening and shows all four entries.
    n4->trigger();
    QVERIFY(j.form->isVisible());
    QVERIFY(!j.main.isEnabled());
    QVERIFY(j.form->condition().isEmpty());
    QCOMPARE(j.shown().size(), 4);
}

// Creates the application object the widgets need and runs every private slot.
QTEST_MAIN(TestCommentJournal)
#include "test_comment_journal.moc"
