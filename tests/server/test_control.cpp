// Starting and stopping the server, the operator's buttons, the close guard
// and the supervision tick.
#include "ScriptedDialogs.h"
#include "ServerFixture.h"

#include "server/ChatWriter.h"

#include <QSignalSpy>

#include <algorithm>

using namespace pelmora;
using namespace pelmora::test;
using phone::PhoneClient;

namespace {

// The separator line of 79 asterisks, written both after the start lines and inside the stop
// summary.
const QString kStars(79, QLatin1Char('*'));

// Builds a client's settings text as CRLF-separated tags. Only the three StatusPOVvihid values
// vary: %1 switches the exit message on with "1", %2 set to "1" prefixes the text with the
// date-time, and %3 is the text. For example ("1", "1", "bye") gives "[moment]bye".
QString exitSettings(const QString& on, const QString& dated, const QString& text)
{
    return QStringLiteral("<StatusPOVvhid>zag</StatusPOVvhid>\r\n<StatusPOVvhidDat>0</StatusPOVvhidDat>\r\n"
                          "<StatusPOVvhidText></StatusPOVvhidText>\r\n<StatusPOVvihid>%1</StatusPOVvihid>\r\n"
                          "<StatusPOVvihidDat>%2</StatusPOVvihidDat>\r\n<StatusPOVvihidText>%3</StatusPOVvihidText>\r\n"
                          "<DostChitPov>1</DostChitPov>\r\n<DostVidPov>1</DostVidPov>\r\n<DostZakrPov>1</DostZakrPov>\r\n")
        .arg(on, dated, text);
}

// "[" date-time "]" + text, with a date-time that reads back.
bool isEventLine(const QString& line, const QString& text)
{
    // For "[01.02.2025 10:11:12] Launch server" with text " Launch server", mid(1, size -
    // text.size() - 2) takes just the date-time: the 2 accounts for the '[' and ']' around it.
    if (!line.startsWith(QLatin1Char('[')) || !line.endsWith(QLatin1Char(']') + text))
        return false;
    return datetime::parseDateTime(line.mid(1, line.size() - text.size() - 2)).has_value();
}

}  // namespace

// Each test builds its own ServerFixture over a fresh database. Where a question or message is
// expected, it also builds a ScriptedDialogs, which records questions and messages and answers
// questions from its queue.
class TestControl : public QObject {
    Q_OBJECT

private slots:
    void startWithoutClientsOrPortDoesNothing_data();
    void startWithoutClientsOrPortDoesNothing();
    void startAnsweredNoDoesNothing();
    void start();
    void portThatCannotBeOpened();
    void stopWithTwoClientsAndAnAdministrator();
    void exitMessageText_data();
    void exitMessageText();
    void closeGuard();
    void reloadAll();
    void closeSelected();
    void tickTogglesTheSettingsPanel();
    void tickNoticesTheLostDatabase();
    void restartKeepsTheCounters();
};

// Each row makes either the maximum client count or the port unusable, by zero or by text that is
// not a number. An empty port keeps the fixture's own port.
void TestControl::startWithoutClientsOrPortDoesNothing_data()
{
    QTest::addColumn<QString>("maxClient");
    QTest::addColumn<QString>("port");
    QTest::newRow("no clients") << "0" << "";
    QTest::newRow("clients not a number") << "ten" << "";
    QTest::newRow("no port") << "10" << "0";
    QTest::newRow("port not a number") << "10" << "x";
}

// The start gives up before asking anything, so no question, message, panel signal or report line
// may appear.
void TestControl::startWithoutClientsOrPortDoesNothing()
{
    QFETCH(QString, maxClient);
    QFETCH(QString, port);
    ScriptedDialogs dialogs;
    ServerFixture f;
    f.state.settings.maxClientText = maxClient;
    if (!port.isEmpty())
        f.state.settings.portText = port;
    QSignalSpy panel(&f.phone.control, &ServerControl::settingsPanelEnabled);

    f.phone.control.startOrStop();
    QVERIFY(dialogs.questions.isEmpty());
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(!f.phone.server.isListening());
    QVERIFY(!f.phone.control.started());
    QVERIFY(panel.isEmpty());
    QVERIFY(f.state.report.isEmpty());
}

// Answering "no" to the start question leaves the server stopped and the report empty.
void TestControl::startAnsweredNoDoesNothing()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    dialogs.queueAnswer(false);
    f.phone.control.startOrStop();
    QCOMPARE(dialogs.questions, QStringList{QStringLiteral("START THE SERVER ?")});
    QVERIFY(!f.phone.server.isListening());
    QVERIFY(f.state.report.isEmpty());
}

// Starting clears stale ACTIVCONNECT rows and picks up the highest CHAT_NP already stored, 4 from
// the four rows inserted here. With ServerFixture(3) the slot table's capacity comes out as 4, and
// ServerFixture(2) below gives 3.
void TestControl::start()
{
    ScriptedDialogs dialogs;
    ServerFixture f(3);
    f.run(QStringLiteral("INSERT INTO ACTIVCONNECT (AC_NUMBER, AC_IP, AC_NAMECLIENT) VALUES (1, '10.0.0.1', 'old')"));
    for (int np = 1; np <= 4; ++np)
        f.run(QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP) VALUES (?, 'x', 'y')"), {np});
    QSignalSpy panel(&f.phone.control, &ServerControl::settingsPanelEnabled);
    QSignalSpy started(&f.phone.control, &ServerControl::startedChanged);

    dialogs.queueAnswer(true);
    f.phone.control.startOrStop();
    QCOMPARE(dialogs.questions, QStringList{QStringLiteral("START THE SERVER ?")});
    QVERIFY(f.phone.server.isListening());
    QVERIFY(f.phone.control.started());
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().first().toBool(), true);
    QCOMPARE(panel.size(), 1);
    QCOMPARE(panel.first().first().toBool(), false);
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
    QCOMPARE(f.phone.server.lastPushedNP(), 4);
    QCOMPARE(f.phone.server.slotTable().capacity(), 4);
    QVERIFY(f.phone.server.panelText(4).startsWith(QLatin1String(" launch = [")));

    // A new database has its descending key indexes from its creation:
    // the first start adds none.
    const QStringList lines = f.state.report.lines();
    // Four lines in all: the port initialisation event, the stars, then the launch and
    // port-opening events, each after a four-character "*** " prefix that mid(4) strips.
    QCOMPARE(lines.size(), 4);
    QVERIFY2(isEventLine(lines.at(0), QStringLiteral("  Initialize the server port.")), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), kStars);
    QVERIFY(lines.at(2).startsWith(QLatin1String("*** [")));
    QVERIFY(isEventLine(lines.at(2).mid(4), QStringLiteral(" Launch server")));
    QVERIFY(isEventLine(lines.at(3).mid(4),
                        QStringLiteral(" Opening ports [") + f.state.settings.portText + QLatin1Char(']')));

    // A phone reaches the port.
    QVERIFY(f.connectPhone());
}

// A QTcpServer holds the fixture's port first, so the server's listen fails. The operator gets one
// message, the panel text says distribution is not running, the settings panel is enabled again,
// and closing is allowed.
void TestControl::portThatCannotBeOpened()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::AnyIPv4, f.port()));
    QSignalSpy panel(&f.phone.control, &ServerControl::settingsPanelEnabled);

    dialogs.queueAnswer(true);
    f.phone.control.startOrStop();
    QCOMPARE(dialogs.messages,
             QStringList{QStringLiteral("Unable to open the port. Possible errors : \r\n - port is busy\r\n"
                                        " - invalid port, or the right amount of customers\r\n"
                                        " - port is reserved OC")});
    QVERIFY(!f.phone.server.isListening());
    QVERIFY(!f.phone.control.started());
    QCOMPARE(f.phone.server.panelText(4), QStringLiteral("distribution is not running"));
    QVERIFY(!panel.isEmpty());
    QCOMPARE(panel.last().first().toBool(), true);
    QVERIFY(f.phone.control.mayClose());
}

// Stopping disconnects every phone, stores each client's last login and empties ACTIVCONNECT. Only
// alice has exit settings, so she is the only one who gets a message.
void TestControl::stopWithTwoClientsAndAnAdministrator()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"),
                exitSettings("1", "0", "bye"));
    f.addClient(QStringLiteral("bob"), QStringLiteral("bo"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto alice = f.clientPhone(kLocal1, QStringLiteral("al"), QStringLiteral("pw"));
    auto bob = f.clientPhone(kLocal2, QStringLiteral("bo"), QStringLiteral("pw"));
    auto admin = f.adminPhone(kLocal3);
    QVERIFY(alice && bob && admin);
    const int before = f.state.report.lines().size();

    dialogs.queueAnswer(true);
    f.phone.control.startOrStop();
    QCOMPARE(dialogs.questions, QStringList{QStringLiteral("STOP THE SERVER ?")});
    QVERIFY(!f.phone.server.isListening());
    QVERIFY(!f.phone.control.started());
    QVERIFY(alice->waitForDisconnected());
    QVERIFY(bob->waitForDisconnected());
    QVERIFY(admin->waitForDisconnected());
    QVERIFY(!f.lastLogin(QStringLiteral("alice")).isEmpty());
    QVERIFY(!f.lastLogin(QStringLiteral("bob")).isEmpty());
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);

    // Alice's exit message, from ADMIN to her whole account.
    const fb::ResultTable chat = f.run(QStringLiteral("SELECT * FROM CHAT"));
    QCOMPARE(chat.size(), 1);
    QCOMPARE(chat.value(0, QStringLiteral("CHAT_NP")).toInt(), 1);
    QCOMPARE(chat.value(0, QStringLiteral("CHAT_NAMECLIENT")).toString(), QStringLiteral("ADMIN"));
    QCOMPARE(chat.value(0, QStringLiteral("CHAT_IP")).toString(), QStringLiteral("ALL"));
    QCOMPARE(chat.value(0, QStringLiteral("CHAT_FORCLIENT")).toString(), QStringLiteral("alice"));
    QCOMPARE(chat.value(0, QStringLiteral("CHAT_TEXT")).toString(), QStringLiteral("<Msg><Text>bye</Text></Msg>"));

    // The stop lines close the report; the administrator's slot was counted.
    const QStringList tail = f.state.report.lines().mid(before);
    const int stop = tail.indexOf(QRegularExpression(QStringLiteral("^\\*\\*\\* \\[.*\\] Stop server$")));
    QVERIFY(stop >= 0);
    // The stop line is followed by exactly five lines: closing the port, the stars, the client
    // count, the traffic and the scan count.
    QCOMPARE(tail.size(), stop + 6);
    QVERIFY(isEventLine(tail.at(stop + 1).mid(4),
                        QStringLiteral(" Closing the port [") + f.state.settings.portText + QLatin1Char(']')));
    QCOMPARE(tail.at(stop + 2), kStars);
    QCOMPARE(tail.at(stop + 3), QStringLiteral("Number of clients [1]"));
    QVERIFY(tail.at(stop + 4).startsWith(QLatin1String("Traffic [IN=")));
    QCOMPARE(tail.at(stop + 5), QStringLiteral("Number of scans [3]"));
    QCOMPARE(f.phone.server.panelText(1), QStringLiteral("Number of clients [0]"));
    QCOMPARE(f.phone.server.panelText(4), QStringLiteral("distribution is not running"));
}

// A null expected string means that no message is made. Plain text is cut to 970 characters. Dated
// text is cut to 989 characters including "[", the 19-character moment and "]", so 989 - 21 = 968
// characters of the text remain.
void TestControl::exitMessageText_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("expected");  // the null string: no message

    const QString moment = QStringLiteral("01.02.2025 10:11:12");
    const QString long1000 = QString(1000, QLatin1Char('x'));
    QTest::newRow("off") << exitSettings("0", "0", "bye") << QString();
    QTest::newRow("no text") << exitSettings("1", "1", "") << QString();
    QTest::newRow("plain") << exitSettings("1", "0", "bye") << "<Msg><Text>bye</Text></Msg>";
    QTest::newRow("dated") << exitSettings("1", "1", "bye") << "<Msg><Text>[" + moment + "]bye</Text></Msg>";
    QTest::newRow("plain, cut to 970") << exitSettings("1", "0", long1000)
                                       << "<Msg><Text>" + long1000.left(970) + "</Text></Msg>";
    QTest::newRow("dated, cut to 989")
        << exitSettings("1", "1", long1000)
        << "<Msg><Text>" + ("[" + moment + "]" + long1000).left(989) + "</Text></Msg>";
    QTest::newRow("no settings") << QString() << QString();
}

// exitMessageText takes the settings text and the moment as a string. Whether it returns a value
// must match whether the expected string is non-null.
void TestControl::exitMessageText()
{
    QFETCH(QString, settings);
    QFETCH(QString, expected);
    const auto text = pelmora::exitMessageText(settings, QStringLiteral("01.02.2025 10:11:12"));
    QCOMPARE(text.has_value(), !expected.isNull());
    if (text)
        QCOMPARE(*text, expected);
}

// While the port is open, mayClose refuses and shows the message. After a stop with Confirm::Skip,
// closing is allowed and no second message appears.
void TestControl::closeGuard()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    QVERIFY(f.phone.control.mayClose());
    QVERIFY(f.start());
    QVERIFY(!f.phone.control.mayClose());
    QCOMPARE(dialogs.messages,
             QStringList{QStringLiteral("There is no way to close the program, since the port is open and can "
                                        "work clients. Must first stop the server !!!")});
    QVERIFY(f.phone.server.isListening());

    f.phone.control.stop(ServerControl::Confirm::Skip);
    QVERIFY(f.phone.control.mayClose());
    QCOMPARE(dialogs.messages.size(), 1);
}

void TestControl::reloadAll()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(f.start());

    // With no rows in the connections list nothing is asked.
    f.data.TABLE_ACTIVCONNECT.refresh();
    f.phone.control.reloadAll();
    QVERIFY(dialogs.questions.isEmpty());

    auto alice = f.clientPhone(kLocal1, QStringLiteral("al"), QStringLiteral("pw"));
    auto silent = f.connectPhone(kLocal2);
    auto admin = f.adminPhone(kLocal3);
    QVERIFY(alice && silent && admin);
    f.data.TABLE_ACTIVCONNECT.refresh();
    dialogs.queueAnswer(true);
    f.phone.control.reloadAll();
    QCOMPARE(dialogs.questions, QStringList{QStringLiteral("Reload all distribution ?")});
    // The phone that connected without logging in is dropped as well, while the administrator
    // stays connected. The report ends with the reboot event.
    QVERIFY(alice->waitForDisconnected());
    QVERIFY(silent->waitForDisconnected());
    QVERIFY(admin->isConnected());
    QVERIFY(isEventLine(f.state.report.lines().last(), QStringLiteral(" reboot the client server connections")));
}

// The close acts on the view's current record. A "no" keeps the session, and a "yes" drops only
// bob's.
void TestControl::closeSelected()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    f.addClient(QStringLiteral("bob"), QStringLiteral("bo"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto bob = f.clientPhone(kLocal1, QStringLiteral("bo"), QStringLiteral("pw"));
    auto alice = f.clientPhone(kLocal2, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(alice && bob);

    View& view = f.data.TABLE_ACTIVCONNECT;
    view.refresh();
    view.moveTo(2);  // ordered by name: alice, bob
    QCOMPARE(view.text(QStringLiteral("AC_IP")), kLocal1);
    dialogs.queueAnswer(false);
    f.phone.control.closeSelected();
    // Gives a disconnection time to reach the phone before the check that bob stayed connected.
    QTest::qWait(100);
    QVERIFY(bob->isConnected());

    dialogs.queueAnswer(true);
    f.phone.control.closeSelected();
    QCOMPARE(dialogs.questions.last(), QStringLiteral("Close the selected IP ?"));
    QVERIFY(bob->waitForDisconnected());
    QVERIFY(alice->isConnected());
}

// Every tick emits settingsPanelEnabled, true while the server is not listening. The tick also
// notices listening stopped directly on the server, not only through the control.
void TestControl::tickTogglesTheSettingsPanel()
{
    ServerFixture f;
    QSignalSpy panel(&f.phone.control, &ServerControl::settingsPanelEnabled);
    f.phone.control.Timer1Timer();
    QCOMPARE(panel.last().first().toBool(), true);
    QVERIFY(f.start());
    f.phone.control.Timer1Timer();
    QCOMPARE(panel.last().first().toBool(), false);
    f.phone.server.stopListening();  // as the administrator's commands leave it
    f.phone.control.Timer1Timer();
    QCOMPARE(panel.last().first().toBool(), true);
}

// Resetting f.sql and detaching MAINBASE leave the tick without a database connection. The first
// tick emits databaseLost and reports it once, and later ticks neither repeat it nor show a
// message. The database is attached again by itself, with events registered again. The server was
// never started, so notReady reports the closed port.
void TestControl::tickNoticesTheLostDatabase()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    QSignalSpy lost(&f.phone.control, &ServerControl::databaseLost);
    QSignalSpy back(&f.phone.control, &ServerControl::databaseBack);
    const auto reportedCount = [&f](const QString& text) {
        return static_cast<int>(std::count_if(f.state.report.lines().cbegin(), f.state.report.lines().cend(),
                                              [&](const QString& line) { return line.contains(text); }));
    };
    f.phone.control.Timer1Timer();
    QVERIFY(lost.isEmpty());

    f.sql.reset();
    f.data.MAINBASE.detach();
    f.phone.control.Timer1Timer();
    QCOMPARE(lost.size(), 1);
    QVERIFY(!f.state.databaseOpen);
    QVERIFY(!f.data.connected());
    QVERIFY(f.phone.server.databaseLost());
    // Told once in the report; the console's question is the main window's.
    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(reportedCount(QStringLiteral(" NO COMMUNICATION WITH THE BASE! ")), 1);
    QVERIFY(ServerControl::databaseLostQuestion().startsWith(ServerControl::databaseLostMessage() + u'\r'));
    QVERIFY(ServerControl::databaseLostMessage().endsWith(
        QString(51, QLatin1Char('-')) + QStringLiteral("\rAFTER UPDATING COMMUNICATIONS RESTART !!! ")));

    // Only once; then the database is attached again by itself.
    f.phone.control.Timer1Timer();
    QCOMPARE(lost.size(), 1);
    // Reattaching happens on later ticks, so the count is polled for up to 5 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(back.size(), 1, 5000);
    QVERIFY(f.state.databaseOpen);
    QVERIFY(f.data.connected());
    QVERIFY(!f.phone.server.databaseLost());
    QVERIFY(f.data.IBEvents1.registered());
    QCOMPARE(reportedCount(QStringLiteral(" The connection with the database is back after ")), 1);
    QCOMPARE(f.phone.control.notReady(), QStringLiteral("the phone port is closed"));
}

// A stop and a new start keep scanCount and totalOut but open logins again and start with no
// sessions. The one connection made before the stop still counts 1 after the restart, and the next
// connection makes it 2.
void TestControl::restartKeepsTheCounters()
{
    ServerFixture f(2);
    QVERIFY(f.start());
    auto phone = f.connectPhone(kLocal1);
    QVERIFY(phone);
    // Logins are switched off before the stop, to show that the restart switches them on again.
    f.phone.server.setAccessOpen(false);
    const qint32 out = f.phone.server.totalOut();
    f.phone.control.stop(ServerControl::Confirm::Skip);
    QVERIFY(phone->waitForDisconnected());

    QVERIFY(f.start());
    QCOMPARE(f.phone.server.scanCount(), 1);
    QCOMPARE(f.phone.server.totalOut(), out);
    QVERIFY(f.phone.server.accessOpen());
    QCOMPARE(f.phone.server.CountSessions(), 0);
    QCOMPARE(f.phone.server.slotTable().capacity(), 3);
    QVERIFY(f.connectPhone(kLocal2));
    QCOMPARE(f.phone.server.scanCount(), 2);
}

QTEST_GUILESS_MAIN(TestControl)
#include "test_control.moc"
