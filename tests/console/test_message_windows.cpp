// The messages and journal windows in the console: the journal's view is
// opened with the database, the clients grid's pop-up menu opens both over
// a disabled main window, and both close with the main window.
#include "accounts/ui/ClientsPanel.h"
#include "accounts/ui/JournalWindow.h"
#include "accounts/ui/MessagesWindow.h"
#include "console/ui/ConsoleMain.h"
#include "console/ui/MainWindow.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include "ScriptedDialogs.h"
#include "TempHome.h"

#include <QAction>
#include <QMenu>
#include <QtTest>

using namespace pelmora;

class MessageWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void openedFromTheClientsMenuAndClosedWithTheMainWindow();
};

void MessageWindowsTest::openedFromTheClientsMenuAndClosedWithTheMainWindow()
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    {
        TDANI data;
        QCOMPARE(int(createInitialDatabase(data, CreationFields(), home.path()).outcome),
                 int(CreationOutcome::Created));
        data.disconnectDatabase();
    }
    Console console;
    console.mainWindow().show();
    QTRY_VERIFY(console.state().databaseOpen);
    // Opening the database chose the journal's first sort order.
    TForm3& journal = console.journalWindow();
    QVERIFY(journal.journal().TABLE_ZHURNAL.isOpen());
    QCOMPARE(journal.journal().sortOrder(), int(accounts::kSortByDate));

    auto* panel = console.mainWindow().findChild<ClientsPanel*>();
    QVERIFY(panel);
    auto* n9 = panel->popupMenu()->findChild<QAction*>(QStringLiteral("N9"));
    auto* n4 = panel->popupMenu()->findChild<QAction*>(QStringLiteral("N4"));
    QVERIFY(n9 && n4);

    n9->trigger();
    QVERIFY(console.messagesWindow().isVisible());
    QVERIFY(!console.mainWindow().isEnabled());
    console.messagesWindow().close();
    QVERIFY(console.mainWindow().isEnabled());

    n4->trigger();
    QVERIFY(journal.isVisible());
    // "Table of personal messages": from the journal to the messages.
    journal.findChild<QAction*>(QStringLiteral("N4"))->trigger();
    QVERIFY(!journal.isVisible());
    QVERIFY(console.messagesWindow().isVisible());
    QVERIFY(!console.mainWindow().isEnabled());

    // The main window closes (the operator's stop, a phone's command): the
    // secondary window goes with it, before the database closes.
    QVERIFY(console.mainWindow().close());
    QVERIFY(!console.messagesWindow().isVisible());
    QVERIFY(!console.messagesWindow().board().TABLE_CHAT.isOpen());
    QVERIFY(!console.data().connected());
    QVERIFY(dialogs.messages.isEmpty());
}

QTEST_MAIN(MessageWindowsTest)
#include "test_message_windows.moc"
