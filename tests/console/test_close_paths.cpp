// Every way the main window closes ends the program, whatever other window
// is open: the operator's close, the mobile administrator's close command,
// the loss of the database, SIGINT/SIGTERM. Each path runs inside the real
// message loop, which must end on its own with every window closed.
#include "accounts/ui/ClientSettingsWindow.h"
#include "accounts/ui/ClientsPanel.h"
#include "accounts/ui/JournalWindow.h"
#include "accounts/ui/MessagesWindow.h"
#include "console/ui/ConsoleMain.h"
#include "console/ui/MainWindow.h"
#include "exchange/ui/TreeWindow.h"
#include "menu/ui/RecordEditor.h"
#include "menu/ui/TextWindow.h"
#include "platform/ProfileFile.h"
#include "server/PhoneServer.h"
#include "store/DataModule.h"

#include "FreePort.h"
#include "PhoneClient.h"
#include "ScriptedDialogs.h"
#include "TempDatabase.h"

#include <QApplication>
#include <QtTest>

using namespace pelmora;

namespace {

// Stored in the test table as int and cast back with Path(path) in the test body.
enum class Path { Operator, Administrator, LostDatabase, StopSignal };

// Written into SET.INI as LOGINADMIN and PASSADMIN, then sent by the phone client. The two must
// match for the server to answer "<OpenADMIN>".
const QString kAdminLogin = QStringLiteral("boss");
const QString kAdminPass = QStringLiteral("s3cret-Pass");

// The secondary windows, each opened as the operator opens it. Later
// windows join this table.
QWidget* openClientSettings(Console& console)
{
    // Adds a client row and refreshes the table so the clients grid has a record to double-click.
    // The double-click is what opens the settings window.
    console.data().RIZNE.runOnce({QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) "
                                                 "VALUES ('Ann', 'a', 'p')")});
    console.data().TABLE_CLIENT.refresh();
    auto* panel = console.mainWindow().findChild<ClientsPanel*>();
    panel->DBGrid2DblClick();
    return &panel->settingsWindow();
}

QWidget* openTextWindow(Console& console)
{
    auto* editor = console.mainWindow().findChild<menu::RecordEditor*>();
    editor->textWindow().open(2, QStringLiteral("some text"), editor);
    return &editor->textWindow();
}

QWidget* openMessages(Console& console)
{
    console.messagesWindow().show();
    return &console.messagesWindow();
}

QWidget* openJournal(Console& console)
{
    console.journalWindow().show();
    return &console.journalWindow();
}

QWidget* openTree(Console& console)
{
    console.treeWindow().open();
    return &console.treeWindow();
}

using Opener = QWidget* (*)(Console&);
// Holds the expected object name and the opener for each window. A row's index into this static
// list is the "window" column. Each entry adds four rows, one per path, so five entries give
// twenty.
const QList<QPair<QString, Opener>>& secondaryWindows()
{
    static const QList<QPair<QString, Opener>> windows{{QStringLiteral("TForm11"), &openClientSettings},
                                                       {QStringLiteral("TForm7"), &openTextWindow},
                                                       {QStringLiteral("TForm4"), &openMessages},
                                                       {QStringLiteral("TForm3"), &openJournal},
                                                       {QStringLiteral("TForm8"), &openTree}};
    return windows;
}

}  // namespace

class ClosePathsTest : public QObject {
    Q_OBJECT
private slots:
    void programEndsWithEveryWindow_data();
    void programEndsWithEveryWindow();
};

// Builds the cross product of paths and windows, with tags such as "SIGTERM, TForm8 open".
void ClosePathsTest::programEndsWithEveryWindow_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<QString>("windowName");
    QTest::addColumn<int>("window");  // in secondaryWindows()
    const QList<QPair<const char*, Path>> paths{{"operator", Path::Operator},
                                                {"administrator", Path::Administrator},
                                                {"lost database", Path::LostDatabase},
                                                {"SIGTERM", Path::StopSignal}};
    for (const auto& [pathName, path] : paths) {
        for (int i = 0; i < secondaryWindows().size(); ++i) {
            QTest::addRow("%s, %s open", pathName, qPrintable(secondaryWindows()[i].first))
                << int(path) << secondaryWindows()[i].first << i;
        }
    }
}

void ClosePathsTest::programEndsWithEveryWindow()
{
    QFETCH(int, path);
    QFETCH(QString, windowName);
    QFETCH(int, window);

    // Open::Later leaves opening the database to the Console itself, which QTRY_VERIFY waits for
    // below.
    test::TempDatabase db(test::TempDatabase::Open::Later);
    QVERIFY2(db.ok(), qPrintable(db.error));
    test::ScriptedDialogs dialogs;
    const quint16 port = test::freePort();
    // The settings are written before Console is built so that its phone server listens on the
    // free port and accepts the admin login.
    ProfileFile ini(db.home.file(QStringLiteral("SET.INI")));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("5"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("LOGINADMIN"), kAdminLogin);
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PASSADMIN"), kAdminPass);

    Console console;
    TForm1& main = console.mainWindow();
    main.show();
    // QTRY_VERIFY keeps processing events until the flag turns true or its timeout runs out.
    QTRY_VERIFY(console.state().databaseOpen);
    QWidget* secondary = secondaryWindows()[window].second(console);
    QVERIFY(secondary->isVisible());
    QCOMPARE(secondary->objectName(), windowName);

    // Declared outside the switch because the Administrator trigger captures it by reference and
    // runs later, inside exec.
    phone::PhoneClient admin;
    std::function<void()> trigger;
    switch (Path(path)) {
    case Path::Operator:
        trigger = [&] { main.close(); };
        break;
    case Path::Administrator: {
        // The server is started without a confirmation dialog. The client then connects, waits for
        // the login request, logs in and must get "<OpenADMIN>" before the close command can be
        // sent.
        QVERIFY(console.phoneServer().control.start(ServerControl::Confirm::Skip));
        QVERIFY(admin.connectTo(QStringLiteral("127.0.0.1"), port));
        QVERIFY(admin.waitForLoginRequest());
        admin.loginAdmin(kAdminLogin, kAdminPass);
        const auto reply = admin.waitForReply();
        QVERIFY(reply && reply->text == QLatin1String("<OpenADMIN>"));
        trigger = [&] { admin.send(QStringLiteral("<CloseProgramADMIN>")); };
        break;
    }
    case Path::LostDatabase:
        // The operator chooses not to wait for the database.
        dialogs.queueAnswer(false);
        trigger = [&] {
            // Detaches the database, then calls the control's timer handler directly instead of
            // waiting for the timer, so the lost connection is noticed at once.
            console.data().MAINBASE.detach();
            console.phoneServer().control.Timer1Timer();
        };
        break;
    case Path::StopSignal:
        // The server is started so the check that it no longer listens also covers this path.
        QVERIFY(console.phoneServer().control.start(ServerControl::Confirm::Skip));
        trigger = [&] { console.stopAndClose(); };  // what SIGINT/SIGTERM run
        break;
    }

    // The program's own message loop: it must end by itself.
    bool timedOut = false;
    // If the loop never ends, the watchdog ends it after 20 s with code 1. timedOut turns the hang
    // into a failure with a clear message.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::exit(1);
    });
    watchdog.start(20000);
    // Queued with a zero delay so the trigger runs only after QApplication::exec has started the
    // loop that must end by itself.
    QTimer::singleShot(0, trigger);
    const int code = QApplication::exec();
    watchdog.stop();

    QVERIFY2(!timedOut, "the message loop kept running after the main window closed");
    // 0 is expected from the program's own shutdown; the watchdog exits with 1.
    QCOMPARE(code, 0);
    QVERIFY(!main.isVisible());
    // Every top-level window must be hidden, including the secondary window opened for this row.
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY2(!widget->isVisible(), qPrintable(widget->objectName() + QStringLiteral(" is still shown")));
    QVERIFY(!console.state().databaseOpen);
    QVERIFY(!console.data().connected());
    QVERIFY(!console.phoneServer().server.isListening());
    // Only this path asks a question, and the last one recorded is checked.
    if (Path(path) == Path::LostDatabase)
        QVERIFY(dialogs.questions.last().startsWith(QStringLiteral("NO COMMUNICATION WITH THE BASE!")));
}

QTEST_MAIN(ClosePathsTest)
#include "test_close_paths.moc"
