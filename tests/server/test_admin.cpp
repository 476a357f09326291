// The mobile administrator's login and commands, over loopback sockets.
#include "ServerFixture.h"

#include <QRegularExpression>

using namespace pelmora;
using namespace pelmora::test;
using phone::PhoneClient;

namespace {

// A started server with a phone of account A from 127.0.0.1 and the
// administrator from 127.0.0.2.
struct ClientAndAdmin {
    // Phones are made only after a successful start; when any step fails, client or admin stays
    // null and ready() turns false, which every user checks before touching them.
    ClientAndAdmin()
    {
        f.addClient(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("pw"));
        if (f.start()) {
            client = f.clientPhone(kLocal1, QStringLiteral("a"), QStringLiteral("pw"));
            admin = f.adminPhone(kLocal2);
        }
    }
    // Both pointers must be set: a refused login or failed connect leaves a nullptr here.
    bool ready() const { return client && admin; }

    // Declared before the phones, so the fixture is built first and destroyed last: the phones
    // disconnect while the server still runs.
    ServerFixture f;
    std::unique_ptr<PhoneClient> client;
    std::unique_ptr<PhoneClient> admin;
};

}  // namespace

// Each test builds its own ServerFixture, so every case starts with a fresh database, a free port
// and an empty report.
class TestAdmin : public QObject {
    Q_OBJECT

private slots:
    void adminLogin_data();
    void adminLogin();
    void loginAndReportInOneMessage();
    void commandFromAClientAnswersError_data();
    void commandFromAClientAnswersError();
    void clientAndAccountLists();
    void switchingClientLogins();
    void closeOneConnection();
    void closeOneAccount();
    void closeAllClientConnections();
    void closePort();
    void closeProgram();
    void restartComputer();
    void refusedRestartKeepsServing();
};

void TestAdmin::adminLogin_data()
{
    QTest::addColumn<QString>("configuredLogin");
    QTest::addColumn<QString>("configuredPass");
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("reply");

    // The phone always sends admin/moss; the rows change only what SET.INI would hold, so the
    // answer shows how the server compares the two.
    const QString login = QStringLiteral("<LoginADMIN>admin</LoginADMIN><PassADMIN>moss</PassADMIN>");
    QTest::newRow("right") << "admin" << "moss" << login << "<OpenADMIN>";
    QTest::newRow("wrong password") << "admin" << "mos" << login << "<ERROR>";
    // The login is compared with case: "Admin" configured does not admit "admin".
    QTest::newRow("login differs in case") << "Admin" << "moss" << login << "<ERROR>";
    // The password every installation ships with opens nothing.
    QTest::newRow("shipped password")
        << "admin" << "ferny" << "<LoginADMIN>admin</LoginADMIN><PassADMIN>ferny</PassADMIN>" << "<ERROR>";
    // Empty on both sides still refuses: a match of two empty values opens nothing.
    QTest::newRow("nothing configured, nothing sent")
        << "" << "" << "<LoginADMIN></LoginADMIN><PassADMIN></PassADMIN>" << "<ERROR>";
    // An empty configured password turns the administrator off even when the login matches and the
    // phone sends an empty password too.
    QTest::newRow("no password configured") << "admin" << ""
                                            << "<LoginADMIN>admin</LoginADMIN><PassADMIN></PassADMIN>"
                                            << "<ERROR>";
}

void TestAdmin::adminLogin()
{
    QFETCH(QString, configuredLogin);
    QFETCH(QString, configuredPass);
    QFETCH(QString, markup);
    QFETCH(QString, reply);

    ServerFixture f;
    // Settings are changed before start(), since the start reads them and writes the off notice at
    // that moment.
    f.state.settings.loginAdmin = configuredLogin;
    f.state.settings.passAdmin = configuredPass;
    QVERIFY(f.start());
    auto phone = f.connectPhone(kLocal1);
    QVERIFY(phone);
    QCOMPARE(ServerFixture::ask(*phone, markup), reply);
    // FindSlot gives the index of the session of that address, which picks its entry in the slot
    // table; the slot's admin flag must follow the reply.
    const TClientPelmora& slot = f.phone.server.slotTable()[f.phone.server.FindSlot(kLocal1)];
    const bool admitted = reply == QLatin1String("<OpenADMIN>");
    QCOMPARE(slot.isAdmin(), admitted);
    QCOMPARE(f.reported(QStringLiteral("] 127.0.0.1 Mobile Administrator connect to the server")), admitted);
    // An administrator login, admitted or not, adds no row to ACTIVCONNECT; only client logins do,
    // as commandFromAClientAnswersError counts two for two clients.
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
    // The start said so once when the administrator is off.
    const bool off = configuredPass.isEmpty() || configuredPass == QLatin1String("ferny");
    // A bool adds as 0 or 1, so this counts the matching lines; e.g. the row "shipped password"
    // has "ferny" configured and needs exactly one, the row "right" none.
    int offLines = 0;
    for (const QString& line : f.state.report.lines())
        offLines += line.endsWith(QLatin1String("] The mobile administrator is off until PASSADMIN in SET.INI "
                                                "is changed from the shipped password"));
    QCOMPARE(offLines, off ? 1 : 0);
}

void TestAdmin::loginAndReportInOneMessage()
{
    ServerFixture f;
    QVERIFY(f.start());
    auto phone = f.connectPhone(kLocal1);
    QVERIFY(phone);
    // Login and report go in one message; the server answers them as two replies, in that order,
    // read one after the other below.
    phone->send(adminLoginMarkup() + QStringLiteral("<ReportADMIN>"));
    QCOMPARE(ServerFixture::replyText(*phone), QStringLiteral("<OpenADMIN>"));
    const QString report = ServerFixture::replyText(*phone);
    // Captures: 1 the reply's date and time, 2 the launch time, 3 incoming and 4 outgoing traffic;
    // the administrator's own phone counts as the one client and one scan.
    const QRegularExpression shape(QStringLiteral(
        "^<Reply_ReportADMIN><DateTime>(.+)</DateTime>< 1\\.> launch = \\[(.+)\\]</ 1\\.>"
        "< 2\\.>Number of clients \\[1\\]</ 2\\.>< 3\\.>Traffic \\[IN=(\\d+)\\]\\[OUT=(\\d+)\\]</ 3\\.>"
        "< 4\\.>Number of scans \\[1\\]</ 4\\.>$"));
    const QRegularExpressionMatch match = shape.match(report);
    QVERIFY2(match.hasMatch(), qPrintable(report));
    QVERIFY(datetime::parseDateTime(match.captured(1)));
    QVERIFY(datetime::parseDateTime(match.captured(2)));
    // In: the one message (79 characters) + 1. Out: the login request and
    // the login answer, each Base64 + 1.
    QCOMPARE(match.captured(3).toInt(), 79 + 1);
    QCOMPARE(match.captured(4).toInt(), (16 + 1) + (16 + 1));
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.1 request the Administrator to report")));
}

void TestAdmin::commandFromAClientAnswersError_data()
{
    QTest::addColumn<QString>("markup");
    QTest::newRow("report") << "<ReportADMIN>";
    QTest::newRow("restart") << "<ShutDownCompADMIN>";
    QTest::newRow("close program") << "<CloseProgramADMIN>";
    QTest::newRow("close port") << "<ClosePortADMIN>";
    QTest::newRow("close clients") << "<OverloadConnectADMIN>";
    QTest::newRow("access status") << "<StatusAccessADMIN>";
    QTest::newRow("change access") << "<ChangeStatusAccessADMIN>";
    QTest::newRow("client list") << "<ListClientADMIN>";
    QTest::newRow("close one") << "<CloseIPClientADMIN>127.0.0.2</CloseIPClientADMIN>";
    QTest::newRow("account list") << "<ListClientGroupADMIN>";
    QTest::newRow("close account") << "<CloseIPGroupClientADMIN>bob</CloseIPGroupClientADMIN>";
}

void TestAdmin::commandFromAClientAnswersError()
{
    QFETCH(QString, markup);
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    f.addClient(QStringLiteral("bob"), QStringLiteral("bo"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto alice = f.clientPhone(kLocal1, QStringLiteral("al"), QStringLiteral("pw"));
    auto bob = f.clientPhone(kLocal2, QStringLiteral("bo"), QStringLiteral("pw"));
    QVERIFY(alice);
    QVERIFY(bob);
    QCOMPARE(ServerFixture::ask(*alice, markup), QStringLiteral("<ERROR>"));

    // Nothing else happened.
    QTest::qWait(100);
    QVERIFY(alice->isConnected());
    QVERIFY(bob->isConnected());
    QVERIFY(alice->takeReplies().isEmpty());
    QVERIFY(f.phone.server.isListening());
    QVERIFY(f.phone.server.accessOpen());
    QCOMPARE(f.reboot.calls, 0);
    QCOMPARE(f.closeProgramCalls, 0);
    // Both client logins still hold their ACTIVCONNECT rows, so neither was closed in the database
    // either.
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 2);
}

void TestAdmin::clientAndAccountLists()
{
    ServerFixture f;
    f.addClient(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto a1 = f.clientPhone(kLocal1, QStringLiteral("a"), QStringLiteral("pw"));
    auto a2 = f.clientPhone(kLocal2, QStringLiteral("a"), QStringLiteral("pw"));
    auto anonymous = f.connectPhone(kLocal3);
    auto admin = f.adminPhone(kLocal4);
    QVERIFY(a1 && a2 && anonymous && admin);

    const QString list = ServerFixture::ask(*admin, QStringLiteral("<ListClientADMIN>"));
    // %1 is the entry number, %2 the name and %3 the address; each entry adds two captures,
    // DataClose and Traffic OUT, so three entries give captures 1 to 6.
    const QString entry = QStringLiteral("<#%1>Name:\\[%2\\] DataClose:\\[([^\\]]+)\\] Traffic OUT:\\[(\\d+)\\]</#%1>"
                                         "<IP#%1>%3</IP#%1>");
    const QRegularExpression shape(
        QStringLiteral("^<ListClientADMIN_Ok>") + entry.arg(1).arg(QStringLiteral("A"), QStringLiteral("127\\.0\\.0\\.1")) +
        entry.arg(2).arg(QStringLiteral("A"), QStringLiteral("127\\.0\\.0\\.2")) +
        entry.arg(3).arg(QString(), QStringLiteral("127\\.0\\.0\\.3")) +
        QStringLiteral("<KilClientList>3</KilClientList>$"));
    const QRegularExpressionMatch match = shape.match(list);
    QVERIFY2(match.hasMatch(), qPrintable(list));
    // A client's permit runs a day from its login, a phone not logged in
    // has 10 seconds from its accept.
    const QDateTime now = QDateTime::currentDateTime();
    const auto clientClose = datetime::parseDateTime(match.captured(1));
    const auto anonymousClose = datetime::parseDateTime(match.captured(5));
    QVERIFY(clientClose && anonymousClose);
    QVERIFY(qAbs(clientClose->secsTo(now.addDays(1))) < 60);
    QVERIFY(qAbs(anonymousClose->secsTo(now.addSecs(10))) < 60);
    // Traffic since the login: the login answer <OpenCLIENT><MyIP>127.0.0.1</MyIP>
    // (34 characters, 48 in Base64) + 1; before a login: <LoginPass> (16) + 1.
    QCOMPARE(match.captured(2).toInt(), 49);
    // Capture 4 is the second phone of A, which got the same login answer and so the same 49.
    QCOMPARE(match.captured(4).toInt(), 49);
    QCOMPARE(match.captured(6).toInt(), 17);

    // The account list holds each account once, A though two phones use it, and one empty name for
    // the phone not logged in: 2 in all.
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<ListClientGroupADMIN>")),
             QStringLiteral("<ListClientGroupADMIN_Ok><Name#1>A</Name#1><Name#2></Name#2>"
                            "<KilClientGroupList>2</KilClientGroupList>"));
    QVERIFY(f.reported(QStringLiteral("] forwarding a list of active clients")));
    QVERIFY(f.reported(QStringLiteral("] forwarding a list of the group of active clients")));
}

void TestAdmin::switchingClientLogins()
{
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto alice = f.clientPhone(kLocal1, QStringLiteral("al"), QStringLiteral("pw"));
    auto silent = f.connectPhone(kLocal2);
    auto admin = f.adminPhone(kLocal3);
    QVERIFY(alice && silent && admin);
    // The status answer is compared as exact text, so it has no angle brackets, unlike the change
    // answer.
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<StatusAccessADMIN>")), QStringLiteral("StatusAccessADMIN_Ok"));

    // Switching logins off drops every client session at once, logged in or not, while the
    // administrator's session stays.
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<ChangeStatusAccessADMIN>")),
             QStringLiteral("<ChangeStatusAccessADMIN_Ok>"));
    QVERIFY(alice->waitForDisconnected());
    QVERIFY(silent->waitForDisconnected());
    QVERIFY(admin->isConnected());
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
    QVERIFY(f.reported(QStringLiteral("] Change in status of client connections to the [TRUE] to [FALSE]")));
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<StatusAccessADMIN>")), QStringLiteral("StatusAccessADMIN_No"));

    // Client logins are refused, the administrator's still work.
    auto refused = f.connectPhone(kLocal1);
    QVERIFY(refused);
    // The refused phone stays connected after its <ERROR>; the same phone is reused further down
    // for a login that succeeds.
    refused->loginClient(QStringLiteral("al"), QStringLiteral("pw"), 1, 1);
    QCOMPARE(ServerFixture::replyText(*refused), QStringLiteral("<ERROR>"));
    auto secondAdmin = f.adminPhone(kLocal2);
    QVERIFY(secondAdmin);

    // The switch is kept in the database: logins stay off when the server
    // starts again, and the report says so.
    QCOMPARE(f.scalar(QStringLiteral("SELECT CA_OPEN FROM CLIENTACCESS")).toInt(), 0);
    // Stop and start again to prove the switch is read back from CLIENTACCESS, not kept only in
    // memory.
    f.phone.control.stop(ServerControl::Confirm::Skip);
    QVERIFY(f.start());
    QVERIFY(f.reported(QStringLiteral(" Client logins are switched off (the mobile administrator switches them on)")));
    // The old administrator phone is replaced, since the restart is followed by new connections
    // for both roles.
    admin = f.adminPhone(kLocal3);
    refused = f.connectPhone(kLocal1);
    QVERIFY(admin && refused);
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<StatusAccessADMIN>")), QStringLiteral("StatusAccessADMIN_No"));
    refused->loginClient(QStringLiteral("al"), QStringLiteral("pw"), 1, 1);
    QCOMPARE(ServerFixture::replyText(*refused), QStringLiteral("<ERROR>"));

    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<ChangeStatusAccessADMIN>")),
             QStringLiteral("<ChangeStatusAccessADMIN_Ok>"));
    QVERIFY(f.reported(QStringLiteral("] Change in status of client connections to the [FALSE] to [TRUE]")));
    refused->loginClient(QStringLiteral("al"), QStringLiteral("pw"), 1, 1);
    // Once the switch is back on, the same connection that was refused logs in and gets its own
    // address back.
    QCOMPARE(ServerFixture::replyText(*refused), QStringLiteral("<OpenCLIENT><MyIP>127.0.0.1</MyIP>"));
}

void TestAdmin::closeOneConnection()
{
    ClientAndAdmin run;
    QVERIFY(run.ready());
    ServerFixture& f = run.f;
    PhoneClient& admin = *run.admin;

    // An address without a session: answered, nothing closed.
    QCOMPARE(ServerFixture::ask(admin, QStringLiteral("<CloseIPClientADMIN>127.0.0.9</CloseIPClientADMIN>")),
             QStringLiteral("<CloseIPClientADMIN_Ok>"));
    // Two sessions remain: the client and the administrator; the unknown address closed nothing.
    QCOMPARE(f.phone.server.CountSessions(), 2);

    QCOMPARE(ServerFixture::ask(admin, QStringLiteral("<CloseIPClientADMIN>127.0.0.1</CloseIPClientADMIN>")),
             QStringLiteral("<CloseIPClientADMIN_Ok>"));
    QVERIFY(run.client->waitForDisconnected());
    // A non-empty last login shows the closed client went through the disconnect sequence that
    // writes TC_OLDVHID.
    QVERIFY(!f.lastLogin(QStringLiteral("A")).isEmpty());
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.1 closure of the chosen client")));

    // Its own address closes the administrator, who gets no answer.
    admin.send(QStringLiteral("<CloseIPClientADMIN>127.0.0.2</CloseIPClientADMIN>"));
    QVERIFY(admin.waitForDisconnected());
    QVERIFY(admin.takeReplies().isEmpty());
}

// Closing goes by account name (A), not by its login (a): both phones of A close, B's phone and
// its ACTIVCONNECT row remain.
void TestAdmin::closeOneAccount()
{
    ServerFixture f;
    f.addClient(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("pw"));
    f.addClient(QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto a1 = f.clientPhone(kLocal1, QStringLiteral("a"), QStringLiteral("pw"));
    auto b = f.clientPhone(kLocal2, QStringLiteral("b"), QStringLiteral("pw"));
    auto a2 = f.clientPhone(kLocal3, QStringLiteral("a"), QStringLiteral("pw"));
    auto admin = f.adminPhone(kLocal4);
    QVERIFY(a1 && b && a2 && admin);

    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<CloseIPGroupClientADMIN>A</CloseIPGroupClientADMIN>")),
             QStringLiteral("<CloseIPGroupClientADMIN_Ok>"));
    QVERIFY(a1->waitForDisconnected());
    QVERIFY(a2->waitForDisconnected());
    QVERIFY(b->isConnected());
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 1);
    QVERIFY(f.reported(QStringLiteral("] A Closing clients groups")));
}

// Every client session closes, logged in or not; both administrator sessions stay, which leaves
// exactly two.
void TestAdmin::closeAllClientConnections()
{
    ServerFixture f;
    f.addClient(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto a = f.clientPhone(kLocal1, QStringLiteral("a"), QStringLiteral("pw"));
    auto silent = f.connectPhone(kLocal2);
    auto admin = f.adminPhone(kLocal3);
    auto otherAdmin = f.adminPhone(kLocal4);
    QVERIFY(a && silent && admin && otherAdmin);

    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<OverloadConnectADMIN>")),
             QStringLiteral("<Reply_OverloadConnectADMIN_Ok>"));
    QVERIFY(a->waitForDisconnected());
    QVERIFY(silent->waitForDisconnected());
    QVERIFY(otherAdmin->isConnected());
    QCOMPARE(f.phone.server.CountSessions(), 2);
    QVERIFY(f.reported(QStringLiteral("] reboot the client server connections")));
}

// Closing the port stops the whole phone server: the administrator is dropped after its answer and
// the control shows the server as not started.
void TestAdmin::closePort()
{
    ClientAndAdmin run;
    QVERIFY(run.ready());
    ServerFixture& f = run.f;
    PhoneClient& a = *run.client;
    PhoneClient& admin = *run.admin;

    QCOMPARE(ServerFixture::ask(admin, QStringLiteral("<ClosePortADMIN>")),
             QStringLiteral("<Reply_ClosePortADMIN_Ok>"));
    QVERIFY(admin.waitForDisconnected());
    QVERIFY(a.waitForDisconnected());
    QVERIFY(!f.phone.server.isListening());
    QVERIFY(!f.phone.control.started());
    QCOMPARE(f.phone.server.panelText(4), QStringLiteral("distribution is not running"));
    // The client went through its disconnect sequence.
    QVERIFY(!f.lastLogin(QStringLiteral("A")).isEmpty());
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
    QVERIFY(f.reported(QStringLiteral("] Stop server")));
    QVERIFY(f.reported(QStringLiteral("] Closing the port [") + f.state.settings.portText + QLatin1Char(']')));

    // Nothing is accepted until the operator starts the server again.
    PhoneClient late;
    // With no listener the connect fails within its 1000 ms timeout.
    QVERIFY(!late.connectTo(QStringLiteral("127.0.0.1"), f.port(), 1000));
}

// The close callback passed to PhoneServer is counted by the fixture, so exactly one call shows
// the program was asked to close, after the sessions were ended.
void TestAdmin::closeProgram()
{
    ClientAndAdmin run;
    QVERIFY(run.ready());
    ServerFixture& f = run.f;
    PhoneClient& a = *run.client;
    PhoneClient& admin = *run.admin;

    QCOMPARE(ServerFixture::ask(admin, QStringLiteral("<CloseProgramADMIN>")),
             QStringLiteral("<Reply_CloseProgramADMIN_Ok>"));
    QCOMPARE(f.closeProgramCalls, 1);
    QVERIFY(!f.phone.server.isListening());
    QVERIFY(admin.waitForDisconnected());
    QVERIFY(a.waitForDisconnected());
    QVERIFY(!f.lastLogin(QStringLiteral("A")).isEmpty());
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
    QVERIFY(f.reported(QStringLiteral("] closing program")));
    QVERIFY(f.phone.control.mayClose());
}

// With no refusal set, FakeReboot returns true, so the server acts as if the restart goes ahead
// and stops listening.
void TestAdmin::restartComputer()
{
    ServerFixture f;
    QVERIFY(f.start());
    auto admin = f.adminPhone(kLocal1);
    QVERIFY(admin);
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<ShutDownCompADMIN>")),
             QStringLiteral("<Reply_ShutDownCompADMIN_Ok>"));
    QCOMPARE(f.reboot.calls, 1);
    QVERIFY(!f.phone.server.isListening());
    QVERIFY(admin->waitForDisconnected());
    QVERIFY(f.reported(QStringLiteral("] reboot computer")));
}

// The system refuses: the administrator hears so, the report says why, and
// nothing stopped.
void TestAdmin::refusedRestartKeepsServing()
{
    ServerFixture f;
    f.addClient(QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("pa"));
    // A refusal text makes restartComputer return false, and failure() hands the same text to the
    // report line checked below.
    f.reboot.refusal = QStringLiteral("Interactive authentication required.");
    QVERIFY(f.start());
    auto admin = f.adminPhone(kLocal1);
    QVERIFY(admin);
    auto client = f.clientPhone(kLocal2, QStringLiteral("a"), QStringLiteral("pa"));
    QVERIFY(client);

    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<ShutDownCompADMIN>")),
             QStringLiteral("<Reply_ShutDownCompADMIN_No>"));
    QCOMPARE(f.reboot.calls, 1);
    QVERIFY(f.reported(QStringLiteral("] reboot computer")));
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.1 The computer could not be restarted, the server goes on: "
                                      "Interactive authentication required.")));
    QVERIFY(f.phone.server.isListening());
    QVERIFY(f.phone.control.started());
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 1);
    // Both sessions go on, and a new phone is let in.
    QCOMPARE(ServerFixture::ask(*admin, QStringLiteral("<StatusAccessADMIN>")), QStringLiteral("StatusAccessADMIN_Ok"));
    // The client's session is still alive and still limited: an administrator command from it gets
    // <ERROR>.
    QCOMPARE(ServerFixture::ask(*client, QStringLiteral("<ReportADMIN>")), QStringLiteral("<ERROR>"));
    QVERIFY(f.connectPhone(kLocal3));
}

// Creates the QCoreApplication the sockets and timers need, without a GUI, then runs every private
// slot in declaration order.
QTEST_GUILESS_MAIN(TestAdmin)
#include "test_admin.moc"
