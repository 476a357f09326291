// The active connections panel, a real window offscreen over a real server.
#include "ScriptedDialogs.h"
#include "ServerFixture.h"

#include "server/ui/ConnectionsPanel.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QToolButton>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Finds a panel tool button by its object name; findChild searches the whole widget tree and
// returns null when no button has that name.
QToolButton* button(QWidget& panel, const char* name)
{
    return panel.findChild<QToolButton*>(QLatin1String(name));
}

// Reads each column's horizontal header caption from the grid's model, in column order, so a
// comparison with the list also checks the number and order of the columns.
QStringList headers(const QTableView& grid)
{
    QStringList captions;
    for (int c = 0; c < grid.model()->columnCount(); ++c)
        captions << grid.model()->headerData(c, Qt::Horizontal).toString();
    return captions;
}

}  // namespace

class TestConnectionsPanel : public QObject {
    Q_OBJECT

private slots:
    void captions();
    void startAndStopButton();
    void gridFollowsTheConnections();
    void closeTheSelectedAddress();
    void reloadAll();
};

// Checks the captions without starting the server; while stopped, the start/stop button reads
// START.
void TestConnectionsPanel::captions()
{
    ServerFixture f;
    ConnectionsPanel panel(f.phone, f.state);
    QCOMPARE(button(panel, "SpeedButton13")->text(), QStringLiteral("START THE SERVER"));
    QCOMPARE(button(panel, "SpeedButton8")->text(), QStringLiteral("Reload all distribution"));
    QCOMPARE(button(panel, "SpeedButton9")->text(), QStringLiteral("Close the selected IP"));
    auto* grid = panel.findChild<QTableView*>(QStringLiteral("DBGrid1"));
    QVERIFY(grid);
    QCOMPARE(headers(*grid), (QStringList{"s.n.", "IP", "Name of client", "Screen width", "Screen height",
                                          "Date and Time"}));
}

// Each click asks one question, and ScriptedDialogs answers it with the next queued answer. A "no"
// to the stop question leaves the server listening, and the caption changes only after an answered
// start or stop. The last check makes sure no question went without a queued answer.
void TestConnectionsPanel::startAndStopButton()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    ConnectionsPanel panel(f.phone, f.state);
    panel.show();
    QToolButton* startStop = button(panel, "SpeedButton13");

    dialogs.queueAnswer(true);
    QTest::mouseClick(startStop, Qt::LeftButton);
    QCOMPARE(dialogs.questions.last(), QStringLiteral("START THE SERVER ?"));
    QVERIFY(f.phone.server.isListening());
    QCOMPARE(startStop->text(), QStringLiteral("STOP THE SERVER"));

    dialogs.queueAnswer(false);
    QTest::mouseClick(startStop, Qt::LeftButton);
    QCOMPARE(dialogs.questions.last(), QStringLiteral("STOP THE SERVER ?"));
    QVERIFY(f.phone.server.isListening());

    dialogs.queueAnswer(true);
    QTest::mouseClick(startStop, Qt::LeftButton);
    QVERIFY(!f.phone.server.isListening());
    QCOMPARE(startStop->text(), QStringLiteral("START THE SERVER"));
    QVERIFY(!dialogs.unexpectedQuestion);
}

// A row appears only after a login, and the grid updates asynchronously, so the counts are polled
// with QTRY. Columns 1 to 3 hold the IP, the client's name and the screen width; 240 is the width
// the phone's login reported.
void TestConnectionsPanel::gridFollowsTheConnections()
{
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    ConnectionsPanel panel(f.phone, f.state);
    panel.show();
    QTableView* grid = panel.grid();
    QVERIFY(f.start());
    QCOMPARE(grid->model()->rowCount(), 0);

    auto alice = f.clientPhone(kLocal2, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(alice);
    QTRY_COMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->model()->index(0, 1).data().toString(), kLocal2);
    QCOMPARE(grid->model()->index(0, 2).data().toString(), QStringLiteral("alice"));
    QCOMPARE(grid->model()->index(0, 3).data().toString(), QStringLiteral("240"));

    alice->disconnectFromServer();
    QTRY_COMPARE(grid->model()->rowCount(), 0);
}

// Selecting a grid row moves the connections view to the same record, and the button closes only
// the session at that record's address; alice's session stays open.
void TestConnectionsPanel::closeTheSelectedAddress()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    f.addClient(QStringLiteral("bob"), QStringLiteral("bo"), QStringLiteral("pw"));
    ConnectionsPanel panel(f.phone, f.state);
    panel.show();
    QVERIFY(f.start());
    auto bob = f.clientPhone(kLocal1, QStringLiteral("bo"), QStringLiteral("pw"));
    auto alice = f.clientPhone(kLocal2, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(alice && bob);
    QTableView* grid = panel.grid();
    QTRY_COMPARE(grid->model()->rowCount(), 2);

    // Rows are ordered by client name: bob is the second.
    grid->setCurrentIndex(grid->model()->index(1, 0));
    // The close acts on the view's current record, so this checks that the grid's selection
    // reached the view.
    QCOMPARE(f.data.TABLE_ACTIVCONNECT.text(QStringLiteral("AC_NAMECLIENT")), QStringLiteral("bob"));
    dialogs.queueAnswer(true);
    QTest::mouseClick(button(panel, "SpeedButton9"), Qt::LeftButton);
    QCOMPARE(dialogs.questions.last(), QStringLiteral("Close the selected IP ?"));
    QVERIFY(bob->waitForDisconnected());
    QVERIFY(alice->isConnected());
    QTRY_COMPARE(grid->model()->rowCount(), 1);
}

// The button drops client sessions but keeps the administrator's session, and the grid ends up
// empty.
void TestConnectionsPanel::reloadAll()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    ConnectionsPanel panel(f.phone, f.state);
    panel.show();

    // Stopped, with no rows: nothing is asked.
    QTest::mouseClick(button(panel, "SpeedButton8"), Qt::LeftButton);
    QVERIFY(dialogs.questions.isEmpty());

    QVERIFY(f.start());
    auto alice = f.clientPhone(kLocal1, QStringLiteral("al"), QStringLiteral("pw"));
    auto admin = f.adminPhone(kLocal2);
    QVERIFY(alice && admin);
    QTRY_COMPARE(panel.grid()->model()->rowCount(), 1);
    dialogs.queueAnswer(true);
    QTest::mouseClick(button(panel, "SpeedButton8"), Qt::LeftButton);
    // Exactly one question is asked, and only once a connection row is listed.
    QCOMPARE(dialogs.questions, QStringList{QStringLiteral("Reload all distribution ?")});
    QVERIFY(alice->waitForDisconnected());
    QVERIFY(admin->isConnected());
    QTRY_COMPARE(panel.grid()->model()->rowCount(), 0);
}

QTEST_MAIN(TestConnectionsPanel)
#include "test_connectionspanel.moc"
