// The personal messages window TForm4, real window on a real database and
// a real phone server: the controls and their captions, the quick searches
// and the number boxes, the editor, the operations through the window, the
// spreadsheet hook, the refresh when a phone writes, and a message written
// here reaching a logged-in phone by push.
#include "../server/MessagingPhone.h"
#include "../server/ServerFixture.h"
#include "ScriptedDialogs.h"
#include "accounts/ui/MessagesWindow.h"
#include "accounts/ui/ViewGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace pelmora;
using namespace pelmora::accounts;
using pelmora::test::MessagingPhone;
using pelmora::test::ScriptedDialogs;
using pelmora::test::ServerFixture;

namespace {

// The window over a fresh database with the event push connected as the
// console connects it, and a main window to disable.
struct Window {
    // f supplies the database, the phone server, the push signal and the home folder. main stands
    // for the console window that the form disables while it is open.
    ServerFixture f;
    ScriptedDialogs dialogs;
    QMainWindow main;
    std::unique_ptr<TForm4> form;

    Window()
    {
        // Each client gets its own name in both of the first two fields and the password "pw", as
        // the phones later use when they log in.
        for (const char* name : {"dora", "anna", "Борис", "carl"})
            f.addClient(QString::fromUtf8(name), QString::fromUtf8(name), QStringLiteral("pw"));
        // These are two messages from anna and carl to ADMIN and an answer from ADMIN to anna.
        // Message 1 holds a CR LF inside its text, and all three are unread.
        addMessage(1, "anna", "127.0.0.2", "ADMIN", "<Msg>[1]<Text>first\r\nline</Text></Msg>");
        addMessage(2, "carl", "127.0.0.3", "ADMIN", "<Msg>[2]<Text>second</Text></Msg>");
        addMessage(3, "ADMIN", "ALL", "anna", "<Msg><Text>answer</Text></Msg>");
        // The form is created after the rows exist, so its first showing lists messages 1 to 3.
        form = std::make_unique<TForm4>(f.data);
        form->setMainWindow(&main);
        // The push signal is tied to messagesChanged, so a phone's write reloads the form.
        QObject::connect(&f.phone.push, &EventPush::messagesChanged, form.get(), &TForm4::messagesChanged);
        main.show();
        form->show();
    }
    // Closing the form re-enables main, as the first test shows.
    ~Window() { form->close(); }

    // The insert leaves CHAT_DATACLOSE NULL, so every added message starts unread. Literals are
    // read as UTF-8 for the Cyrillic name.
    void addMessage(int np, const char* from, const char* ip, const char* to, const char* text)
    {
        f.run(QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT) "
                             "VALUES (?, ?, ?, ?, ?)"),
              {np, QString::fromUtf8(from), QString::fromUtf8(ip), QString::fromUtf8(to), QString::fromUtf8(text)});
    }
    // Finds a child widget by object name. findChild returns null when no child has that name and
    // type.
    template <typename T>
    T* get(const char* name) const
    {
        return form->findChild<T*>(QLatin1String(name));
    }
    void click(const char* name) { get<QToolButton>(name)->click(); }
    QList<int> shown() const
    {
        QList<int> numbers;
        for (const auto& row : form->board().TABLE_CHAT.table().rows)
            numbers << row.first().toInt();
        return numbers;
    }
    // Returns the CHAT_NP of the view's current record.
    int current() const { return form->board().TABLE_CHAT.value(QStringLiteral("CHAT_NP")).toInt(); }
    // Moving the grid's current index moves the board's view too, as current() shows afterwards.
    void choose(int row)
    {
        auto* grid = get<ViewGrid>("DBGrid1");
        grid->setCurrentIndex(grid->model()->index(row, 0));
    }
    QListWidget* clients() const { return get<QListWidget>("CheckListBox1"); }
    // A combo box's Return must go to its line edit; any other box receives the key directly.
    void enter(QWidget* box)
    {
        auto* combo = qobject_cast<QComboBox*>(box);
        QTest::keyClick(combo ? static_cast<QWidget*>(combo->lineEdit()) : box, Qt::Key_Return);
    }
};

}  // namespace

class TestMessagesWindow : public QObject {
    Q_OBJECT
private slots:
    void opensOverADisabledMainWindowWithTheWholeList();
    void messagesShowTheirWordsAndPicture();
    void quickSearchesAndNumberBoxes();
    void editorAndGrid();
    void operationsThroughTheWindow();
    void spreadsheetButtonGetsTheCondition();
    void aPhonesMessageAppearsWithoutMovingTheOperator();
    void aMessageWrittenHereReachesALoggedInPhone();
};

void TestMessagesWindow::opensOverADisabledMainWindowWithTheWholeList()
{
    Window w;
    // The main window is disabled while the form is open.
    QVERIFY(!w.main.isEnabled());
    QCOMPARE(w.form->windowTitle(), QStringLiteral("Private Messages"));
    QCOMPARE(w.get<QTabWidget>("PageControl1")->tabText(0), QStringLiteral("  Table messages  "));
    QCOMPARE(w.shown(), (QList<int>{1, 2, 3}));
    // The memo shows the timestamp and the words without the tags, with the stored CR LF shown as
    // a line break.
    QCOMPARE(w.get<QPlainTextEdit>("DBMemo1")->toPlainText(), QStringLiteral("[1] first\nline"));

    // The client list, sorted, nothing ticked; a click names the client.
    QStringList names;
    // The client list is sorted, with the Cyrillic name after the Latin ones, and every item
    // starts unticked.
    for (int i = 0; i < w.clients()->count(); ++i) {
        names << w.clients()->item(i)->text();
        QCOMPARE(w.clients()->item(i)->checkState(), Qt::Unchecked);
    }
    QCOMPARE(names, (QStringList{"anna", "carl", "dora", QStringLiteral("Борис")}));
    QCOMPARE(w.get<QLabel>("Label1")->text(), QStringLiteral("NOT STATED"));
    // After sorting, carl sits at index 1.
    QListWidgetItem* carl = w.clients()->item(1);
    QTest::mouseClick(w.clients()->viewport(), Qt::LeftButton, {}, w.clients()->visualItemRect(carl).center());
    QCOMPARE(w.get<QLabel>("Label1")->text(), QStringLiteral("carl"));

    // The first operation is chosen; choosing another renames the button.
    QCOMPARE(w.get<QToolButton>("SpeedButton6")->text(), QStringLiteral("Edit the selected message"));
    // Choosing the seventh operation gives the run button that operation's caption.
    w.get<QRadioButton>("RadioGroup1Item7")->click();
    QCOMPARE(w.get<QToolButton>("SpeedButton6")->text(), QStringLiteral("Destroy the selected sample"));

    // A search does not outlive the window.
    w.get<QComboBox>("ComboBox1")->setEditText(QStringLiteral("carl"));
    w.enter(w.get<QComboBox>("ComboBox1"));
    QCOMPARE(w.shown(), QList<int>{2});
    w.form->close();
    QVERIFY(w.main.isEnabled());
    w.form->show();
    QVERIFY(w.form->condition().isEmpty());
    QCOMPARE(w.shown(), (QList<int>{1, 2, 3}));
}

void TestMessagesWindow::quickSearchesAndNumberBoxes()
{
    Window w;
    w.form->activateWindow();
    // The window must be active so that the focus changes below reach the number boxes.
    QVERIFY(QTest::qWaitForWindowActive(w.form.get()));
    auto* from = w.get<QLineEdit>("Edit1");
    auto* to = w.get<QLineEdit>("Edit2");
    from->clear();
    // The box accepts digits only, so "a2-'b" leaves just "2", and leaving the box keeps it
    // unchanged.
    QTest::keyClicks(from, QStringLiteral("a2-'b"));
    QCOMPARE(from->text(), QStringLiteral("2"));
    to->setFocus();
    QCOMPARE(from->text(), QStringLiteral("2"));
    to->clear();
    from->setFocus();
    QCOMPARE(to->text(), QStringLiteral("0"));  // an empty box becomes 0 on leaving
    to->setText(QStringLiteral("3"));
    auto* numberBox = w.get<QCheckBox>("CheckBox1");
    // The range 2 to 3 is applied by Enter in the box, and afterwards CheckBox1 reads as unticked.
    numberBox->setChecked(true);
    w.enter(to);
    QCOMPARE(w.shown(), (QList<int>{2, 3}));
    QVERIFY(!numberBox->isChecked());

    // Enter in a box searches with every ticked criterion and its own.
    w.get<QCheckBox>("CheckBox3")->setChecked(true);
    w.get<QComboBox>("ComboBox2")->setEditText(QStringLiteral("ADMIN"));
    w.get<QComboBox>("ComboBox1")->setEditText(QStringLiteral("a"));
    w.enter(w.get<QComboBox>("ComboBox1"));
    // Both messages 1 and 2 have senders containing "a" and go to ADMIN. Message 3 goes to anna,
    // so the ticked receiver criterion drops it.
    QCOMPARE(w.shown(), (QList<int>{1, 2}));  // anna and carl to ADMIN
    w.get<QCheckBox>("CheckBox3")->setChecked(false);
    w.get<QComboBox>("ComboBox3")->setEditText(QStringLiteral("answer"));
    w.enter(w.get<QComboBox>("ComboBox3"));
    QCOMPARE(w.shown(), QList<int>{3});

    // "null": the unread messages, and the date picker greyed.
    w.f.run(QStringLiteral("UPDATE CHAT SET CHAT_DATACLOSE = ? WHERE CHAT_NP = 2"), {datetime::nowText()});
    auto* null = w.get<QCheckBox>("CheckBox6");
    null->click();
    QCOMPARE(w.shown(), (QList<int>{1, 3}));
    QVERIFY(!w.get<QDateEdit>("DateTimePicker1")->isEnabled());
    QVERIFY(!w.get<QCheckBox>("CheckBox5")->isChecked());
    null->click();
    QVERIFY(w.get<QDateEdit>("DateTimePicker1")->isEnabled());
    // A date: the messages read that day.
    w.get<QDateEdit>("DateTimePicker1")->setDate(QDate::currentDate().addDays(-1));
    QCOMPARE(w.shown(), QList<int>{});
    w.get<QDateEdit>("DateTimePicker1")->setDate(QDate::currentDate());
    QCOMPARE(w.shown(), QList<int>{2});

    // A number box that holds no number: INVALID INPUT and the whole list.
    to->clear();
    w.enter(to);
    QCOMPARE(w.dialogs.messages, QStringList{QStringLiteral("INVALID INPUT")});
    QCOMPARE(w.shown(), (QList<int>{1, 2, 3}));

    // The drop-down lists what the column holds, keeping the typed text.
    auto* senders = w.get<QComboBox>("ComboBox1");
    senders->setEditText(QStringLiteral("a"));
    // Opening the drop-down fills it with anna and carl, not ADMIN, and the typed "a" is kept as
    // the current text.
    senders->showPopup();
    QStringList listed;
    for (int i = 0; i < senders->count(); ++i)
        listed << senders->itemText(i);
    senders->hidePopup();
    QCOMPARE(listed, (QStringList{"anna", "carl"}));
    QCOMPARE(senders->currentText(), QStringLiteral("a"));
}

void TestMessagesWindow::editorAndGrid()
{
    Window w;
    auto* grid = w.get<ViewGrid>("DBGrid1");
    w.choose(0);
    const QPoint cell = grid->visualRect(grid->model()->index(0, 1)).center();
    // A double-click on a cell loads that message's words into the editor, with CR LF shown as a
    // line break.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell);
    auto* editor = w.get<QPlainTextEdit>("RichEdit1");
    QCOMPARE(editor->toPlainText(), QStringLiteral("first\nline"));

    // SpeedButton3 asks "Clear message ?". A no keeps the editor's text, and a yes clears it.
    w.dialogs.queueAnswer(false);
    w.click("SpeedButton3");
    QCOMPARE(w.dialogs.questions, QStringList{QStringLiteral("Clear message ?")});
    QCOMPARE(editor->toPlainText(), QStringLiteral("first\nline"));
    w.dialogs.queueAnswer(true);
    w.click("SpeedButton3");
    QCOMPARE(editor->toPlainText(), QString());

    // Double-click on an empty list.
    w.get<QComboBox>("ComboBox1")->setEditText(QStringLiteral("nobody"));
    w.enter(w.get<QComboBox>("ComboBox1"));
    // The double-click handler is called directly on the empty list and reports that the table is
    // empty.
    w.form->DBGrid1DblClick();
    QCOMPARE(w.dialogs.messages, QStringList{QStringLiteral("The table is empty")});
}

void TestMessagesWindow::operationsThroughTheWindow()
{
    Window w;
    w.get<QPlainTextEdit>("RichEdit1")->setPlainText(QStringLiteral("Sale today"));
    // With dora at index 2 of the sorted list unticked, anna, carl and Борис remain ticked, and
    // RadioGroup1Item2 chooses adding to the ticked clients.
    w.click("SpeedButton4");  // tick all, then untick one
    w.clients()->item(2)->setCheckState(Qt::Unchecked);  // dora
    w.get<QRadioButton>("RadioGroup1Item2")->click();
    w.dialogs.queueAnswer(true);
    w.click("SpeedButton6");
    QCOMPARE(w.dialogs.questions, QStringList{QStringLiteral("Add this message to all distinguished customers")});
    const fb::ResultTable rows =
        w.f.run(QStringLiteral("SELECT CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT FROM CHAT "
                               "WHERE CHAT_NP > 3 ORDER BY CHAT_NP"));
    // The new messages get numbers 4, 5 and 6, following the list order of the ticked names.
    QCOMPARE(rows.size(), 3);
    const QStringList receivers{"anna", "carl", QStringLiteral("Борис")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows.rows[i][0].toInt(), 4 + i);
        QCOMPARE(rows.rows[i][1].toString(), QStringLiteral("ADMIN"));
        QCOMPARE(rows.rows[i][2].toString(), QStringLiteral("ALL"));
        QCOMPARE(rows.rows[i][3].toString(), receivers[i]);
        QCOMPARE(rows.rows[i][4].toString(), QStringLiteral("<Msg><Text>Sale today\r\n</Text></Msg>"));
    }
    // Untick all: the same operation inserts nothing.
    w.click("SpeedButton5");
    w.dialogs.queueAnswer(true);
    w.click("SpeedButton6");
    QCOMPARE(w.f.count(QStringLiteral("CHAT")), 6);

    // Deleting the selected message from the grid's row.
    w.choose(1);
    w.get<QRadioButton>("RadioGroup1Item6")->click();
    w.dialogs.queueAnswer(true);
    w.click("SpeedButton6");
    QCOMPARE(w.f.count(QStringLiteral("CHAT WHERE CHAT_NP = 2")), 0);
    QCOMPARE(w.get<QTabWidget>("PageControl1")->currentIndex(), 0);
    QCOMPARE(w.dialogs.messages, QStringList{});
}

void TestMessagesWindow::spreadsheetButtonGetsTheCondition()
{
    Window w;
    QCOMPARE(w.get<QToolButton>("SpeedButton1")->text(), QStringLiteral("Download to Excel"));
    QList<Condition> calls;
    // Replacing the hook captures each condition instead of exporting. The first click, with no
    // search, passes an empty condition; the second passes the receiver condition with "anna"
    // bound.
    w.form->exportSelection = [&](const Condition& c) { calls << c; };
    w.click("SpeedButton1");
    w.get<QComboBox>("ComboBox2")->setEditText(QStringLiteral("anna"));
    w.enter(w.get<QComboBox>("ComboBox2"));
    w.click("SpeedButton1");
    QCOMPARE(calls.size(), 2);
    QVERIFY(calls[0].isEmpty());
    QCOMPARE(calls[1], w.form->condition());
    QCOMPARE(calls[1].sql, QStringLiteral("WHERE (CHAT_FORCLIENT LIKE '%' || CAST(? AS VARCHAR(8000)) || '%')"));
    QCOMPARE(calls[1].params, QVariantList{QStringLiteral("anna")});
}

void TestMessagesWindow::aPhonesMessageAppearsWithoutMovingTheOperator()
{
    Window w;
    QVERIFY(w.f.start());
    // The phone logs in as anna from kLocal2, and the server must be started first.
    auto phone = w.f.clientPhone(pelmora::test::kLocal2, QStringLiteral("anna"), QStringLiteral("pw"));
    QVERIFY(phone);

    // The operator lists the messages to ADMIN, stands on the second and
    // is typing an answer.
    w.get<QComboBox>("ComboBox2")->setEditText(QStringLiteral("ADMIN"));
    w.enter(w.get<QComboBox>("ComboBox2"));
    w.choose(1);
    QCOMPARE(w.current(), 2);
    auto* editor = w.get<QPlainTextEdit>("RichEdit1");
    editor->setPlainText(QStringLiteral("half an answer"));
    // Selecting positions 2 to 6 of "half an answer" gives "lf a". The refresh must keep this
    // selection, the text, the current message 2, grid row 1 and the condition.
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(2);
    cursor.setPosition(6, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    const Condition before = w.form->condition();

    // The new message becomes number 4 and is sent to ADMIN, so it enters the current list through
    // the push, without any action by the operator.
    phone->send(QStringLiteral("<CreateMsgForADMIN>new one</CreateMsgForADMIN>"));
    QTRY_COMPARE_WITH_TIMEOUT(w.shown(), (QList<int>{1, 2, 4}), ServerFixture::kTimeoutMs);
    QCOMPARE(w.current(), 2);
    QCOMPARE(w.form->condition(), before);
    QCOMPARE(editor->toPlainText(), QStringLiteral("half an answer"));
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("lf a"));
    QCOMPARE(w.get<ViewGrid>("DBGrid1")->currentIndex().row(), 1);
}

void TestMessagesWindow::aMessageWrittenHereReachesALoggedInPhone()
{
    Window w;
    QVERIFY(w.f.start());
    // Two phones log in as different clients, so the test can show that a push reaches only the
    // addressed one.
    MessagingPhone anna(w.f.clientPhone(pelmora::test::kLocal2, QStringLiteral("anna"), QStringLiteral("pw")));
    MessagingPhone carl(w.f.clientPhone(pelmora::test::kLocal3, QStringLiteral("carl"), QStringLiteral("pw")));
    QVERIFY(anna);
    QVERIFY(carl);

    w.get<QPlainTextEdit>("RichEdit1")->setPlainText(QStringLiteral("Привет, Anna"));
    w.clients()->item(0)->setCheckState(Qt::Checked);  // anna
    w.get<QRadioButton>("RadioGroup1Item2")->click();
    w.dialogs.queueAnswer(true);
    w.click("SpeedButton6");

    // anna receives the stored text, converted from the editor text with a trailing CR LF.
    QTRY_COMPARE_WITH_TIMEOUT(anna.pushedTexts(), QStringList{QStringLiteral("<Msg><Text>Привет, Anna\r\n</Text></Msg>")},
                              ServerFixture::kTimeoutMs);
    // The short wait gives carl time to receive a push it must not get.
    QTest::qWait(200);
    QCOMPARE(carl.pushedTexts(), QStringList{});
}

// The grid and the pane show a message's words, not its markup; a picture
// message shows its picture beside them, or a mark when its file is gone.
void TestMessagesWindow::messagesShowTheirWordsAndPicture()
{
    Window w;
    // A red 40 by 20 picture is saved under IMG in the home folder. Message 4 points to it, and
    // message 5 points to a file that does not exist.
    QImage picture(40, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(QDir().mkpath(w.f.home.file(QStringLiteral("IMG"))));
    QVERIFY(picture.save(w.f.home.file(QStringLiteral("IMG/soup.png"))));
    w.addMessage(4, "ADMIN", "ALL", "anna", "<MsgIMG><Text>Soup of the day</Text><Path>IMG/soup.png</Path></MsgIMG>");
    w.addMessage(5, "ADMIN", "ALL", "anna", "<MsgIMG><Text>Gone</Text><Path>IMG/gone.png</Path></MsgIMG>");
    // messagesChanged is called directly, so the form reloads without any phone.
    w.form->messagesChanged();
    QCOMPARE(w.shown(), (QList<int>{1, 2, 3, 4, 5}));
    auto* grid = w.get<ViewGrid>("DBGrid1");
    const int text = w.form->board().TABLE_CHAT.table().column(QStringLiteral("CHAT_TEXT"));
    // Reads one cell of the text column in the given role, Qt::DisplayRole unless another is
    // named.
    const auto cell = [&](int row, int role = Qt::DisplayRole) { return grid->model()->index(row, text).data(role); };
    // The display drops the markup, and the stored CR LF appears as a single space.
    QCOMPARE(cell(0).toString(), QStringLiteral("[1] first line"));
    QCOMPARE(cell(2).toString(), QStringLiteral("answer"));
    QCOMPARE(cell(3).toString(), QStringLiteral("Soup of the day"));
    // A picture message has a picture in front; the others have none.
    QVERIFY(!cell(3, Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(cell(2, Qt::DecorationRole).value<QIcon>().isNull());
    // The stored text stays the cell's edit value.
    QCOMPARE(cell(2, Qt::EditRole).toString(), QStringLiteral("<Msg><Text>answer</Text></Msg>"));

    auto* memo = w.get<QPlainTextEdit>("DBMemo1");
    auto* image = w.get<QLabel>("Image1");
    // Grid row 3 is message 4, whose picture shows red at its centre. Row 4's file is missing, so
    // the picture area stays visible with "?" in place of a picture. A plain message hides the
    // picture area.
    w.choose(3);
    QCOMPARE(memo->toPlainText(), QStringLiteral("Soup of the day"));
    QVERIFY(image->isVisible());
    QVERIFY(!image->pixmap().isNull());
    QCOMPARE(image->pixmap().toImage().pixelColor(image->pixmap().width() / 2, image->pixmap().height() / 2),
             QColor(Qt::red));
    w.choose(4);
    QVERIFY(image->isVisible());
    QVERIFY(image->pixmap().isNull());
    QCOMPARE(image->text(), QStringLiteral("?"));
    w.choose(1);
    QCOMPARE(memo->toPlainText(), QStringLiteral("[2] second"));
    QVERIFY(!image->isVisible());
}

QTEST_MAIN(TestMessagesWindow)
#include "test_messages_window.moc"
