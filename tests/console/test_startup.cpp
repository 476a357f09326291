// Start-up of the console: the creation window when there is no database,
// the database opened when there is one, the open-failure path, and the
// single-instance lock.
#include "Child.h"
#include "store/ProgramState.h"
#include "console/SingleInstance.h"
#include "console/ui/ConsoleMain.h"
#include "console/ui/MainWindow.h"
#include "platform/ProfileFile.h"
#include "store/Creation.h"
#include "store/DataModule.h"
#include "store/ui/CreationWindow.h"

#include "ScriptedDialogs.h"
#include "TempDatabase.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

using namespace pelmora;

// Each test builds its own Console on a fresh test::TempHome and test::ScriptedDialogs, so no
// state carries from one case to the next; the dialogs object records messages in place of showing
// them.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void withoutDatabaseShowsCreationOverDisabledMain();
    void creatingThroughTheWindowWritesTheThreeFiles();
    void creationStopsWhenTheDatabaseAppeared();
    void exitEndsWithoutCreating();
    void creationPortGuard();
    void administratorWarning();
    void withDatabaseOpensIt();
    void openFailureShowsMessageAndCloses();
    void secondStartBringsTheFirstToTheFront();

private:
    // Replaces the file's content with bytes; on a failed open QVERIFY returns only from this
    // helper, so the test is marked failed but its caller carries on.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Wraps test::requiredChild so a lookup reads as child<QLineEdit>(form, "Edit10").
    template <typename T>
    static T* child(QWidget* window, const char* name)
    {
        return test::requiredChild<T>(window, name);
    }
};

void StartupTest::withoutDatabaseShowsCreationOverDisabledMain()
{
    // Declared before Console, so home and dialogs outlive it and are destroyed after it.
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    // Without a database the settings are not loaded, even when SET.INI exists.
    writeFile(home.file(QStringLiteral("SET.INI")), "[MAINSET]\r\nPORT=26001\r\n");
    Console console;
    // 25000 is what the state holds when SET.INI is not read; seeing 26001 here would mean the
    // file was loaded without a database.
    QCOMPARE(console.state().settings.portText, QStringLiteral("25000"));

    console.mainWindow().show();
    // QTRY_VERIFY polls while running the event loop, so the creation window may appear after
    // show() returns.
    QTRY_VERIFY(console.creationWindow().isVisible());
    QVERIFY(!console.mainWindow().isEnabled());
    QCOMPARE(console.creationWindow().windowTitle(), QStringLiteral("Creating initial database"));
    QVERIFY(console.creationWindow().windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!console.state().databaseOpen);
    // Supervision runs from the start, every 5000 ms, even while no database is open.
    QVERIFY(console.mainWindow().timer()->isActive());
    QCOMPARE(console.mainWindow().timer()->interval(), 5000);
    QVERIFY(dialogs.messages.isEmpty());

    // Each tick of Timer1 is handed on to whoever supervises the server.
    QSignalSpy ticks(&console.mainWindow(), &TForm1::supervisionTick);
    // Emits timeout at once instead of waiting 5 s; the direct connection makes the emission
    // synchronous, so the spy already holds one tick on the next line.
    QMetaObject::invokeMethod(console.mainWindow().timer(), "timeout", Qt::DirectConnection);
    QCOMPARE(ticks.size(), 1);
}

void StartupTest::creatingThroughTheWindowWritesTheThreeFiles()
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    test::RecordingShell shell;
    Console console;
    console.mainWindow().show();
    QTRY_VERIFY(console.creationWindow().isVisible());

    TForm2& form = console.creationWindow();
    child<QLineEdit>(&form, "Edit3")->setText(QStringLiteral("boss"));
    child<QLineEdit>(&form, "Edit10")->setText(QStringLiteral("26002"));
    // The click creates the database with login "boss" and port 26002, both read from the fields
    // just set.
    QTest::mouseClick(child<QPushButton>(&form, "SpeedButton1"), Qt::LeftButton);

    // The operator is told the database is made and the program ends.
    QCOMPARE(dialogs.messages, QStringList{TForm2::createdMessage(home.path())});
    // QVERIFY2 puts the missing file's name in the failure text.
    for (const char* name : {"SET.INI", "DEMO.GDB", "Install.log"})
        QVERIFY2(QFile::exists(home.file(QLatin1String(name))), name);
    const ProfileFile ini(home.file(QStringLiteral("SET.INI")));
    QCOMPARE(ini.readString(QStringLiteral("MAINSET"), QStringLiteral("LOGINADMIN")),
             QStringLiteral("boss"));
    // The new SET.INI is loaded and shown in the settings panel.
    QCOMPARE(console.state().settings.portText, QStringLiteral("26002"));
    QCOMPARE(child<QLineEdit>(&console.mainWindow(), "Edit10")->text(), QStringLiteral("26002"));
    // The recording shell saw exactly one document opened: the new SET.INI.
    QCOMPARE(shell.documents, QStringList{home.file(QStringLiteral("SET.INI"))});
    // The program ends: the main window and the creation window are closed.
    QVERIFY(!console.mainWindow().isVisible());
    QVERIFY(!console.creationWindow().isVisible());
}

void StartupTest::creationStopsWhenTheDatabaseAppeared()
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    test::RecordingShell shell;
    Console console;
    console.mainWindow().show();
    QTRY_VERIFY(console.creationWindow().isVisible());

    // A DEMO.GDB that appears after the window opened must make the click stop creation rather
    // than overwrite it.
    writeFile(home.file(QStringLiteral("DEMO.GDB")), "not created by this window");
    QTest::mouseClick(child<QPushButton>(&console.creationWindow(), "SpeedButton1"), Qt::LeftButton);

    // After the stop both windows stay up and nothing is reported or opened; the click still left
    // a SET.INI but no Install.log.
    QVERIFY(console.creationWindow().isVisible());
    QVERIFY(console.mainWindow().isVisible());
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(shell.documents.isEmpty());
    QVERIFY(QFile::exists(home.file(QStringLiteral("SET.INI"))));
    QVERIFY(!QFile::exists(home.file(QStringLiteral("Install.log"))));
}

void StartupTest::exitEndsWithoutCreating()
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    Console console;
    console.mainWindow().show();
    QTRY_VERIFY(console.creationWindow().isVisible());

    // SpeedButton2 closes both windows without writing anything, and leaves the main window
    // enabled again.
    QTest::mouseClick(child<QPushButton>(&console.creationWindow(), "SpeedButton2"), Qt::LeftButton);
    QVERIFY(!console.mainWindow().isVisible());
    QVERIFY(!console.creationWindow().isVisible());
    QVERIFY(console.mainWindow().isEnabled());
    QVERIFY(!QFile::exists(home.file(QStringLiteral("DEMO.GDB"))));
    QVERIFY(!QFile::exists(home.file(QStringLiteral("SET.INI"))));
}

void StartupTest::creationPortGuard()
{
    test::TempHome home;
    TDANI data;
    Settings settings;
    // Built on its own TDANI and Settings with no parent, so the creation window is tested without
    // a Console.
    TForm2 form(data, settings, nullptr);
    const CreationFields defaults = form.fields();
    QCOMPARE(defaults.loginAdmin, QStringLiteral("admin"));
    QCOMPARE(defaults.passAdmin, QStringLiteral("ferny"));
    QCOMPARE(defaults.port, QStringLiteral("25000"));
    QCOMPARE(defaults.loginBase, QStringLiteral("SYSDBA"));
    QCOMPARE(defaults.passBase, QStringLiteral("quillmoss"));

    auto* port = child<QLineEdit>(&form, "Edit10");
    port->clear();
    // Typed keys other than digits are dropped: "2x5-0 0.1" keeps 2, 5, 0, 0, 1 and gives "25001".
    QTest::keyClicks(port, QStringLiteral("2x5-0 0.1"));
    QCOMPARE(port->text(), QStringLiteral("25001"));
    QTest::keyClick(port, Qt::Key_Backspace);
    QCOMPARE(port->text(), QStringLiteral("2500"));

    port->clear();
    // A focus-out on an empty port field puts back 25000.
    QFocusEvent leave(QEvent::FocusOut);
    QApplication::sendEvent(port, &leave);
    QCOMPARE(port->text(), QStringLiteral("25000"));

    // Text that reaches the field without typing (pasted) keeps its digits.
    port->selectAll();
    // insert() skips the key filter; fields() still keeps only the digits, so "a2b5:0-80" becomes
    // 25080.
    port->insert(QStringLiteral("a2b5:0-80"));
    QCOMPARE(form.fields().port, QStringLiteral("25080"));
}

void StartupTest::administratorWarning()
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    TDANI data;
    Settings settings;
    TForm2 form(data, settings, nullptr);
    QTest::mouseClick(child<QPushButton>(&form, "BitBtn1"), Qt::LeftButton);
    QCOMPARE(dialogs.messages.size(), 1);
    // The warning is one text whose lines are split on '\r': ten lines, the eighth six spaces, the
    // ninth 50 stars, a space and 21 stars.
    const QStringList lines = dialogs.messages.first().split(QLatin1Char('\r'));
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines.first(),
             QStringLiteral("Be sure to change the login and password to access the phone with the ADMIN,"));
    QCOMPARE(lines[7], QStringLiteral("      "));
    QCOMPARE(lines[8], QString(50, QLatin1Char('*')) + QLatin1Char(' ') + QString(21, QLatin1Char('*')));
    QCOMPARE(lines.last(), QStringLiteral("CONCLUSION: DO NOT USE YOUR PERSONAL ACCESS PUBLIC"));
}

void StartupTest::withDatabaseOpensIt()
{
    // Open::Later makes the database file but leaves the opening to Console.
    test::TempDatabase db(test::TempDatabase::Open::Later);
    QVERIFY2(db.ok(), qPrintable(db.error));
    const test::TempHome& home = db.home;
    test::ScriptedDialogs dialogs;
    // The temporary ProfileFile writes port 26003 before Console exists, so its constructor loads
    // it.
    ProfileFile(home.file(QStringLiteral("SET.INI")))
        .writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QStringLiteral("26003"));

    Console console;
    // The settings are loaded at creation because the database exists.
    QCOMPARE(console.state().settings.portText, QStringLiteral("26003"));
    QCOMPARE(child<QLineEdit>(&console.mainWindow(), "Edit10")->text(), QStringLiteral("26003"));

    QSignalSpy opened(&console.mainWindow(), &TForm1::databaseOpened);
    console.mainWindow().show();
    QTRY_VERIFY(console.state().databaseOpen);
    QCOMPARE(opened.size(), 1);
    QVERIFY(console.data().connected());
    QVERIFY(console.data().TABLE_MAIN.isOpen());
    QVERIFY(console.mainWindow().isEnabled());
    QVERIFY(!console.creationWindow().isVisible());
    QVERIFY(dialogs.messages.isEmpty());

    // Closing the main window also disconnects the database.
    console.mainWindow().close();
    QVERIFY(!console.data().connected());
}

void StartupTest::openFailureShowsMessageAndCloses()
{
    test::TempHome home;
    test::ScriptedDialogs dialogs;
    // 4096 bytes of 'x' give a DEMO.GDB that exists but cannot be opened, which drives the failure
    // path.
    writeFile(home.file(QStringLiteral("DEMO.GDB")), QByteArray(4096, 'x'));

    Console console;
    console.mainWindow().show();
    QTRY_VERIFY(!console.mainWindow().isVisible());
    QCOMPARE(dialogs.messages, QStringList{TDANI::openFailureMessage()});
    QVERIFY(dialogs.messages.first().startsWith(QStringLiteral("NO POSSIBILITY OF OPEN BASE !\r")));
    QVERIFY(!console.state().databaseOpen);
    QVERIFY(!console.mainWindow().timer()->isActive());
    QVERIFY(!console.data().connected());
    QVERIFY(!console.creationWindow().isVisible());
}

void StartupTest::secondStartBringsTheFirstToTheFront()
{
    // The lock lives in a folder of this test's own.
    QTemporaryDir folder;
    // Held in a unique_ptr so the first instance can be destroyed mid-test with reset().
    auto first = std::make_unique<SingleInstance>(folder.path());
    QVERIFY(first->acquire());
    SingleInstance second(folder.path());
    QVERIFY(!second.acquire());
    // The refused start leaves the first one's lock in place.
    QVERIFY(first->held());
    QVERIFY(QFile::exists(first->lockPath()));
    // It asks the running one to come to the front, and hears it did. (The
    // second start asks from a thread of its own here: both run in this
    // test's one process, whose event loop the first one answers from.)
    QSignalSpy raised(first.get(), &SingleInstance::activationRequested);
    // std::async runs activateRunning on a worker thread; called here it would block this thread,
    // whose event loop the first instance must run to answer within 5000 ms.
    auto answered = std::async(std::launch::async, [&second] { return second.activateRunning(5000); });
    QTRY_COMPARE(raised.size(), 1);
    QTRY_VERIFY(answered.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(answered.get());
    // After reset the first instance is gone: a request gets no answer within 500 ms, and a third
    // instance can take the lock, so destruction released it.
    first.reset();
    // Nobody answers any more.
    QVERIFY(!second.activateRunning(500));
    SingleInstance third(folder.path());
    QVERIFY(third.acquire());
}

// QTEST_MAIN creates the application and runs each private slot in turn; the moc include is needed
// because the Q_OBJECT class sits in this .cpp.
QTEST_MAIN(StartupTest)
#include "test_startup.moc"
