// The phone server inside the console's main window: the connections
// panel in GroupBox7, the status bar panels, the settings panel read-only
// (and saying why) while the server listens, and the close guard that
// offers to stop the server.
#include "store/ProgramState.h"
#include "console/ui/ConsoleMain.h"
#include "console/ui/MainWindow.h"
#include "console/ui/SettingsPanel.h"
#include "platform/ProfileFile.h"
#include "server/PhoneServer.h"
#include "store/Creation.h"
#include "store/DataModule.h"

#include "FreePort.h"
#include "PhoneClient.h"
#include "ScriptedDialogs.h"
#include "TempDatabase.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

using namespace pelmora;

namespace {

QString panelText(TForm1& window, int panel)
{
    return window.panelText(panel);
}

}  // namespace

class PhoneServerWindowTest : public QObject {
    Q_OBJECT

private slots:
    void serverInTheMainWindow();
};

void PhoneServerWindowTest::serverInTheMainWindow()
{
    test::TempDatabase db(test::TempDatabase::Open::Later);
    QVERIFY2(db.ok(), qPrintable(db.error));
    const test::TempHome& home = db.home;
    test::ScriptedDialogs dialogs;
    const quint16 port = test::freePort();
    ProfileFile ini(home.file(QStringLiteral("SET.INI")));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("5"));

    Console console;
    TForm1& window = console.mainWindow();
    window.show();
    QTRY_VERIFY(console.state().databaseOpen);
    QWidget* host = window.connectionsHost();
    auto* startStop = host->findChild<QToolButton*>(QStringLiteral("SpeedButton13"));
    QVERIFY(startStop);
    QVERIFY(host->findChild<QWidget*>(QStringLiteral("DBGrid1")));
    auto* preferences = window.findChild<QWidget*>(QStringLiteral("GroupBox3"));
    QVERIFY(preferences);
    QVERIFY(preferences->isVisible());
    // The settings are read where the panel shows them, open.
    window.openPanel(TForm1::Panel::Preferences);
    auto* portField = window.findChild<QLineEdit*>(QStringLiteral("Edit10"));
    auto* webPort = window.findChild<QLineEdit*>(QStringLiteral("EditWebPort"));
    auto* why = window.findChild<QLabel*>(QStringLiteral("LockedLabel"));
    QVERIFY(portField && webPort && why);
    QCOMPARE(webPort->text(), QStringLiteral("25080"));
    QVERIFY(portField->isEnabled() && webPort->isEnabled());
    QVERIFY(!why->isVisible());

    dialogs.queueAnswer(true);
    QTest::mouseClick(startStop, Qt::LeftButton);
    QVERIFY(console.phoneServer().server.isListening());
    QCOMPARE(startStop->text(), QStringLiteral("STOP THE SERVER"));
    QVERIFY(panelText(window, 4).startsWith(QLatin1String(" launch = [")));
    // The settings stay in sight, cannot be changed, and the panel says why.
    QVERIFY(preferences->isVisible());
    QVERIFY(!portField->isEnabled() && !webPort->isEnabled());
    QVERIFY(why->isVisible());
    QCOMPARE(why->text(), SettingsPanel::lockedText());

    // A phone's connection shows in panels 1, 2 and 3.
    phone::PhoneClient phone;
    QVERIFY(phone.connectTo(QStringLiteral("127.0.0.1"), port));
    QVERIFY(phone.waitForLoginRequest());
    QCOMPARE(panelText(window, 1), QStringLiteral("Number of clients [1]"));
    QCOMPARE(panelText(window, 2), QStringLiteral("Traffic [IN=0][OUT=17]"));
    QCOMPARE(panelText(window, 3), QStringLiteral("Number of scans [1]"));

    // Each tick of Timer1 runs the supervision: the settings stay locked.
    QMetaObject::invokeMethod(window.timer(), "timeout", Qt::DirectConnection);
    QVERIFY(!portField->isEnabled());
    QVERIFY(why->isVisible());

    // Closing while the port is open asks whether to stop the server and
    // close; No keeps both running.
    dialogs.queueAnswer(false);
    window.close();
    QVERIFY(window.isVisible());
    QCOMPARE(dialogs.questions.last(),
             QStringLiteral("There is no way to close the program, since the port is open and can work "
                            "clients. Must first stop the server !!!\n\nStop the server and close the program?"));
    QVERIFY(console.state().databaseOpen);
    QVERIFY(console.phoneServer().server.isListening());

    dialogs.queueAnswer(true);
    QTest::mouseClick(startStop, Qt::LeftButton);
    QVERIFY(phone.waitForDisconnected());
    QCOMPARE(panelText(window, 4), QStringLiteral("distribution is not running"));
    QCOMPARE(panelText(window, 1), QStringLiteral("Number of clients [0]"));
    QVERIFY(preferences->isVisible());
    QTRY_VERIFY(portField->isEnabled());
    QVERIFY(!why->isVisible());

    // Started again, a Yes to the question stops the server and closes,
    // and the phone is let go.
    dialogs.queueAnswer(true);
    QTest::mouseClick(startStop, Qt::LeftButton);
    QVERIFY(console.phoneServer().server.isListening());
    phone::PhoneClient second;
    QVERIFY(second.connectTo(QStringLiteral("127.0.0.1"), port));
    QVERIFY(second.waitForLoginRequest());
    dialogs.queueAnswer(true);
    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(!console.phoneServer().server.isListening());
    QVERIFY(second.waitForDisconnected());
    QVERIFY(!console.state().databaseOpen);
    QVERIFY(!dialogs.unexpectedQuestion);
}

QTEST_MAIN(PhoneServerWindowTest)
#include "test_phone_server_window.moc"
