// The console's menu bar, tool bar and shortcuts on the real console: each
// shortcut, pressed on the main window, opens the window or panel it names
// and puts the keyboard where the operator types next; the menu bar holds
// every command once more, the pop-up items as the same actions; a folding
// panel opens from the keyboard.
#include "accounts/ui/JournalWindow.h"
#include "accounts/ui/MessagesWindow.h"
#include "console/ui/ConsoleMain.h"
#include "console/ui/FoldingGroupBox.h"
#include "console/ui/MainWindow.h"
#include "console/ui/ReportWindow.h"
#include "exchange/ui/TreeWindow.h"
#include "menu/ui/DataPanel.h"
#include "menu/ui/RecordEditor.h"
#include "menu/ui/SearchPanel.h"
#include "platform/ProfileFile.h"
#include "server/PhoneServer.h"
#include "store/DataModule.h"

#include "FreePort.h"
#include "ScriptedDialogs.h"
#include "TempDatabase.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace pelmora;
using Panel = TForm1::Panel;

namespace {

QAction* action(QWidget* window, const char* name)
{
    return window->findChild<QAction*>(QLatin1String(name));
}

// The shortcut as the operator presses it: to the main window's focused
// control.
void press(TForm1& main, const QKeySequence& keys)
{
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != &main)
        target = &main;
    QTest::keySequence(target, keys);
}

bool focusInside(const QWidget* owner)
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == owner || owner->isAncestorOf(focus));
}

}  // namespace

class ConsoleMenusTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void menuBarHoldsEveryCommand();
    void panelsOpenFromTheKeyboard_data();
    void panelsOpenFromTheKeyboard();
    void shortcutsOpenTheirWindows_data();
    void shortcutsOpenTheirWindows();
    void searchAndNewRecord();
    void refreshShowsRowsWrittenElsewhere();
    void serverAndQuit();

private:
    TForm1& main() { return console_->mainWindow(); }

    std::unique_ptr<test::TempDatabase> db_;
    std::unique_ptr<test::ScriptedDialogs> dialogs_;
    std::unique_ptr<Console> console_;
};

void ConsoleMenusTest::init()
{
    db_ = std::make_unique<test::TempDatabase>(test::TempDatabase::Open::Later);
    QVERIFY2(db_->ok(), qPrintable(db_->error));
    ProfileFile ini(db_->home.file(QStringLiteral("SET.INI")));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(test::freePort()));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("5"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QStringLiteral("0"));
    dialogs_ = std::make_unique<test::ScriptedDialogs>();
    console_ = std::make_unique<Console>();
    main().show();
    QVERIFY(QTest::qWaitForWindowExposed(&main()));
    main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main()));
    QTRY_VERIFY(console_->state().databaseOpen);
}

void ConsoleMenusTest::cleanup()
{
    if (console_) {
        console_->phoneServer().control.stopForExit();
        main().close();
    }
    console_.reset();
    QVERIFY(dialogs_ && !dialogs_->unexpectedQuestion);
    dialogs_.reset();
    db_.reset();
}

void ConsoleMenusTest::menuBarHoldsEveryCommand()
{
    QMenuBar* bar = main().menuBar();
    QCOMPARE(bar->objectName(), QStringLiteral("MainMenu1"));
    QStringList titles;
    for (QAction* menu : bar->actions())
        titles << menu->text();
    QCOMPARE(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&Table"), QStringLiteral("&Clients"),
                                  QStringLiteral("&Messages"), QStringLiteral("&Server"), QStringLiteral("&Help")}));
    // The pop-up menus' items are the same actions, so both run one code.
    auto* clients = main().findChild<QMenu*>(QStringLiteral("Messages1"));
    QVERIFY(clients);
    QVERIFY(clients->actions().contains(action(&main(), "N9")));
    QVERIFY(clients->actions().contains(action(&main(), "N4")));
    auto* table = main().findChild<QMenu*>(QStringLiteral("Table1"));
    auto* data = main().findChild<menu::DataPanel*>(QStringLiteral("DataPanel"));
    for (const char* name : {"N10", "N11", "N1"})
        QVERIFY2(table->actions().contains(action(data, name)), name);
    // No item without a caption; no two commands on one shortcut (an item
    // may stand in two menus).
    QSet<QString> keys;
    QSet<QAction*> seen;
    for (QAction* menu : bar->actions()) {
        for (QAction* item : menu->menu()->actions()) {
            if (item->isSeparator() || seen.contains(item))
                continue;
            seen.insert(item);
            QVERIFY2(!item->text().trimmed().isEmpty(), qPrintable(item->objectName()));
            for (const QKeySequence& sequence : item->shortcuts()) {
                QVERIFY2(!keys.contains(sequence.toString()), qPrintable(sequence.toString()));
                keys.insert(sequence.toString());
            }
        }
    }
    // An item that presses a button is usable exactly while the button is:
    // reading a spreadsheet back waits for its export.
    auto* readBack = main().findChild<QAbstractButton*>(QStringLiteral("SpeedButton28"));
    QVERIFY(readBack && !readBack->isEnabled());
    QVERIFY(!action(&main(), "FromSpreadsheet1")->isEnabled());
    readBack->setEnabled(true);
    QVERIFY(action(&main(), "FromSpreadsheet1")->isEnabled());
    readBack->setEnabled(false);

    // The tool bar's buttons show icons (the theme's or the style's).
    auto* tools = main().findChild<QToolBar*>(QStringLiteral("ToolBar1"));
    QVERIFY(tools);
    int buttons = 0;
    for (QAction* item : tools->actions()) {
        if (item->isSeparator())
            continue;
        ++buttons;
        QVERIFY2(!item->icon().isNull(), qPrintable(item->objectName()));
        QVERIFY2(item->toolTip().contains(item->text().remove(QLatin1Char('&'))), qPrintable(item->toolTip()));
    }
    QVERIFY(buttons > 0);
}

void ConsoleMenusTest::panelsOpenFromTheKeyboard_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("About") << int(Panel::About) << QKeySequence(Qt::CTRL | Qt::Key_1);
    QTest::newRow("About, F1") << int(Panel::About) << QKeySequence(QKeySequence::HelpContents);
    QTest::newRow("Preferences") << int(Panel::Preferences) << QKeySequence(Qt::CTRL | Qt::Key_2);
    QTest::newRow("Clients") << int(Panel::Clients) << QKeySequence(Qt::CTRL | Qt::Key_3);
    QTest::newRow("Data") << int(Panel::Data) << QKeySequence(Qt::CTRL | Qt::Key_4);
    QTest::newRow("Connections") << int(Panel::Connections) << QKeySequence(Qt::CTRL | Qt::Key_5);
}

void ConsoleMenusTest::panelsOpenFromTheKeyboard()
{
    QFETCH(int, panel);
    QFETCH(QKeySequence, keys);
    // Start from the other panels: the connections panel is open at start.
    const Panel other = Panel(panel) == Panel::Connections ? Panel::Clients : Panel::Connections;
    main().openPanel(other);
    FoldingGroupBox* box = main().panel(Panel(panel));
    const bool upper = Panel(panel) == Panel::About || Panel(panel) == Panel::Preferences;
    if (!upper)
        QVERIFY(box->isFolded());
    press(main(), keys);
    QVERIFY(!box->isFolded());
    QVERIFY2(focusInside(box), qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                      : QStringLiteral("nothing")));
    // Pressed again, the panel stays open.
    press(main(), keys);
    QVERIFY(!box->isFolded());

    // Its title takes the keyboard too: Space on it acts as a double-click
    // (an upper panel folds, a lower one stays open), and Enter unfolds a
    // folded one.
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(box->isFolded(), upper);
    if (upper) {
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(!box->isFolded());
    }
}

void ConsoleMenusTest::shortcutsOpenTheirWindows_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("window");
    QTest::newRow("messages") << QKeySequence(Qt::CTRL | Qt::Key_M) << QStringLiteral("TForm4");
    QTest::newRow("journal") << QKeySequence(Qt::CTRL | Qt::Key_J) << QStringLiteral("TForm3");
    QTest::newRow("tree") << QKeySequence(Qt::CTRL | Qt::Key_T) << QStringLiteral("TForm8");
    QTest::newRow("work report") << QKeySequence(Qt::CTRL | Qt::Key_R) << QStringLiteral("Form9");
}

void ConsoleMenusTest::shortcutsOpenTheirWindows()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, window);
    press(main(), keys);
    QWidget* opened = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == window && top->isVisible())
            opened = top;
    QVERIFY2(opened, qPrintable(window + QStringLiteral(" did not open")));
    // A title that says what the window is.
    QVERIFY(!opened->windowTitle().trimmed().isEmpty());
    QVERIFY(!opened->windowTitle().startsWith(QLatin1String("Form")));
    opened->close();
    QTRY_VERIFY(main().isEnabled());
}

void ConsoleMenusTest::searchAndNewRecord()
{
    auto* data = main().findChild<menu::DataPanel*>(QStringLiteral("DataPanel"));
    // The tool panel folded and the data tab away: Ctrl+F brings them back.
    QMetaObject::invokeMethod(data, "SpeedButton23Click");
    data->pageControl()->setCurrentIndex(2);
    press(main(), QKeySequence::Find);
    QVERIFY(!main().panel(Panel::Data)->isFolded());
    QCOMPARE(data->pageControl()->currentIndex(), 0);
    QVERIFY(data->findChild<QWidget*>(QStringLiteral("Panel34"))->height() > menu::DataPanel::kToolPanelHidden);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ComboBox9"));
    QVERIFY(focusInside(data->searchPanel()));

    // Ctrl+N: the editor in create mode, the keyboard in the name.
    auto* edit = data->recordEditor()->findChild<QToolButton*>(QStringLiteral("SpeedButton18"));
    auto* create = data->recordEditor()->findChild<QToolButton*>(QStringLiteral("SpeedButton17"));
    edit->click();
    QVERIFY(!create->isChecked());
    press(main(), QKeySequence::New);
    QCOMPARE(data->pageControl()->currentIndex(), 1);
    QVERIFY(create->isChecked());
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("ComboBox3"));
    // F2: the same editor in edit mode.
    press(main(), QKeySequence(Qt::Key_F2));
    QVERIFY(edit->isChecked());
}

void ConsoleMenusTest::refreshShowsRowsWrittenElsewhere()
{
    View& clients = console_->data().TABLE_CLIENT;
    const int before = clients.recordCount();
    // A client written behind the view's back.
    console_->data().RIZNE.runOnce(
        {QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('Zed', 'z', 'p')")});
    QCOMPARE(clients.recordCount(), before);
    press(main(), QKeySequence(Qt::Key_F5));
    QCOMPARE(clients.recordCount(), before + 1);
}

void ConsoleMenusTest::serverAndQuit()
{
    QAction* server = action(&main(), "StartStop1");
    QCOMPARE(server->text(), QStringLiteral("Start the server"));
    // F9 presses the start button, whose question comes first.
    dialogs_->queueAnswer(true);
    press(main(), QKeySequence(Qt::Key_F9));
    QCOMPARE(dialogs_->questions.last(), QStringLiteral("START THE SERVER ?"));
    QVERIFY(console_->phoneServer().server.isListening());
    QCOMPARE(server->text(), QStringLiteral("Stop the server"));

    // Ctrl+Q while it runs: answered No, nothing changes; Yes stops the
    // server and closes the console.
    dialogs_->queueAnswer(false);
    press(main(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QVERIFY(main().isVisible());
    QVERIFY(console_->phoneServer().server.isListening());
    QCOMPARE(dialogs_->questions.last(), stopAndQuitQuestion());
    dialogs_->queueAnswer(true);
    press(main(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QVERIFY(!main().isVisible());
    QVERIFY(!console_->phoneServer().server.isListening());
    QVERIFY(!console_->state().databaseOpen);
}

QTEST_MAIN(ConsoleMenusTest)
#include "test_console_menus.moc"
