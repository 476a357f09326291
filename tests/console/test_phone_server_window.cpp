// The phone server inside the console's main window: the connections
// panel in GroupBox7, the status bar panels, the settings panel hidden
// while the server listens, and the close guard.
#include "store/ProgramState.h"
#include "console/ui/ConsoleMain.h"
#include "console/ui/MainWindow.h"
#include "platform/ProfileFile.h"
#include "server/PhoneServer.h"
#include "store/Creation.h"
#include "store/DataModule.h"

#include "FreePort.h"
#include "PhoneClient.h"
#include "ScriptedDialogs.h"
#include "TempDatabase.h"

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

    dialogs.queueAnswer(true);
    QTest::mouseClick(startStop, Qt::LeftButton);
    QVERIFY(console.phoneServer().server.isListening());
    QCOMPARE(startStop->text(), QStringLiteral("STOP THE SERVER"));
    QVERIFY(panelText(window, 4).startsWith(QLatin1String(" launch = [")));
    QVERIFY(!preferences->isVisible());

    // A phone's connection shows in panels 1, 2 and 3.
    phone::PhoneClient phone;
    QVERIFY(phone.connectTo(QStringLiteral("127.0.0.1"), port));
    QVERIFY(phone.waitForLoginRequest());
    QCOMPARE(panelText(window, 1), QStringLiteral("Number of clients [1]"));
    QCOMPARE(panelText(window, 2), QStringLiteral("Traffic [IN=0][OUT=17]"));
    QCOMPARE(panelText(window, 3), QStringLiteral("Number of scans [1]"));

    // Each tick of Timer1 runs the supervision: the settings stay hidden.
    QMetaObject::invokeMethod(window.timer(), "timeout", Qt::DirectConnection);
    QVERIFY(!preferences->isVisible());

    // The window does not close while the port is open.
    window.close();
    QVERIFY(window.isVisible());
    QCOMPARE(dialogs.messages.last(),
             QStringLiteral("There is no way to close the program, since the port is open and can work "
                            "clients. Must first stop the server !!!"));
    QVERIFY(console.state().databaseOpen);

    dialogs.queueAnswer(true);
    QTest::mouseClick(startStop, Qt::LeftButton);
    QVERIFY(phone.waitForDisconnected());
    QCOMPARE(panelText(window, 4), QStringLiteral("distribution is not running"));
    QCOMPARE(panelText(window, 1), QStringLiteral("Number of clients [0]"));
    QVERIFY(preferences->isVisible());
    window.close();
    QVERIFY(!window.isVisible());
    QVERIFY(!dialogs.unexpectedQuestion);
}

QTEST_MAIN(PhoneServerWindowTest)
#include "test_phone_server_window.moc"
