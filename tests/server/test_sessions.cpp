// Phone sessions over real loopback sockets: the login request, framing,
// the wire bytes of a login, traffic counting, slots, disconnects and the
// supervision tick's expiry.
#include "Codec.h"
#include "ScriptedDialogs.h"
#include "ServerFixture.h"

#include "server/CommandError.h"

#include <QSignalSpy>
#include <QTcpSocket>

using namespace pelmora;
using namespace pelmora::test;
using phone::PhoneClient;

namespace {

// Additional client settings with the entry greeting elements.
QString greetingSettings(const QString& source, const QString& dated, const QString& text,
                         const QString& readsMessages)
{
    // The four placeholders fill in order: %1 picks where the greeting comes from (the tests use
    // "zag", "osob" and an unknown value), %2 is "1" when a moment goes before the text, %3 is the
    // personal text and %4 is the messages flag. The second greeting's fields are fixed at 0 or
    // empty.
    return QStringLiteral("<StatusPOVvhid>%1</StatusPOVvhid>\r\n<StatusPOVvhidDat>%2</StatusPOVvhidDat>\r\n"
                          "<StatusPOVvhidText>%3</StatusPOVvhidText>\r\n<StatusPOVvihid>0</StatusPOVvihid>\r\n"
                          "<StatusPOVvihidDat>0</StatusPOVvihidDat>\r\n<StatusPOVvihidText></StatusPOVvihidText>\r\n"
                          "<DostChitPov>%4</DostChitPov>\r\n<DostVidPov>1</DostVidPov>\r\n"
                          "<DostZakrPov>1</DostZakrPov>\r\n")
        .arg(source, dated, text, readsMessages);
}

// Reads from a plain socket until an "@" has arrived; the bytes up to and
// including it.
QByteArray readFrame(QTcpSocket& socket)
{
    QByteArray bytes;
    // The wait's result is ignored: on a timeout the bytes read so far are returned, so a failing
    // comparison shows what did arrive. Any bytes after the "@" stay in the result too, so callers
    // use this only where a single frame is expected.
    [[maybe_unused]] const bool complete = QTest::qWaitFor(
        [&] {
            bytes += socket.readAll();
            return bytes.contains('@');
        },
        ServerFixture::kTimeoutMs);
    return bytes;
}

}  // namespace

class TestSessions : public QObject {
    Q_OBJECT

private slots:
    void loginRequestBytes();
    void clientLoginReplyBytes_data();
    void clientLoginReplyBytes();
    void datedPersonalGreeting();
    void framing_data();
    void framing();
    void failingCommandLetsTheRestRun();
    void trafficCounters();
    void twoSlotsServeTwoPhonesAndCloseAThird();
    void reconnectFromTheSameAddress();
    void commandBeforeLoginClosesTheSession_data();
    void commandBeforeLoginClosesTheSession();
    void browsingWithoutATableClosesTheSession();
    void disconnectStampsTheLastLoginAndDropsTheRow();
    void disconnectFreesTheSlotWhenTheDatabaseFails();
    void secondLoginOnOneConnectionKeepsOneRow();
    void expiryByTheTick();
    void bannedClientClosedAtTheFirstTick();
    void loginWithoutScreenSize();
    void bufferBound_data();
    void bufferBound();
    void sqlLookingLogins_data();
    void sqlLookingLogins();
};

// A bare socket rather than a phone client, so the greeting's exact wire bytes are compared: the
// encoded login-and-password request and its "@".
void TestSessions::loginRequestBytes()
{
    ServerFixture f;
    QVERIFY(f.start());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), f.port());
    QCOMPARE(readFrame(socket), QByteArray("PExvZ2luUGFzcz4=@"));

    // The four lines of a new connection, in order.
    const QStringList& lines = f.state.report.lines();
    const QStringList expected = {
        QStringLiteral("] 127.0.0.1 The client tries to connect."),
        QStringLiteral("] 127.0.0.1 The server accepts client."),
        QStringLiteral("] 127.0.0.1 The client is ready to accept data."),
        QStringLiteral("] 127.0.0.1 Send a request to the client to the login and password."),
    };
    // The report may hold earlier lines, so only the last four are checked. Each must open with
    // the timestamp bracket and end with the expected text.
    QVERIFY(lines.size() >= 4);
    for (int i = 0; i < 4; ++i) {
        const QString& line = lines.at(lines.size() - 4 + i);
        QVERIFY2(line.startsWith(QLatin1Char('[')) && line.endsWith(expected.at(i)), qPrintable(line));
    }
    // Panel 1 shows the client count and panel 3 the scan count. One accepted connection raises
    // both to 1.
    QCOMPARE(f.phone.server.panelText(1), QStringLiteral("Number of clients [1]"));
    QCOMPARE(f.phone.server.panelText(3), QStringLiteral("Number of scans [1]"));
}

void TestSessions::clientLoginReplyBytes_data()
{
    QTest::addColumn<QVariant>("settings");
    QTest::addColumn<QString>("greeting");
    QTest::addColumn<QByteArray>("wire");

    // The reply without a greeting: the open marker and the address only.
    const QByteArray plain = "PE9wZW5DTElFTlQ+PE15SVA+MTI3LjAuMC4xPC9NeUlQPg==@";
    // <OpenCLIENT><Msg><Text>Привет</Text></Msg><MyIP>127.0.0.1</MyIP>
    const QByteArray greeted =
        "PE9wZW5DTElFTlQ+PE1zZz48VGV4dD7Qn9GA0LjQstC10YI8L1RleHQ+PC9Nc2c+PE15SVA+MTI3LjAuMC4xPC9NeUlQPg==@";
    const QString hello = QStringLiteral("Привет");

    // Traces of the choice. "zag" takes the text from settings.privit, so an empty privit gives
    // the plain reply even with a text of "x". "osob" takes the client's own text and ignores
    // privit. A messages flag of "0" or an unknown source gives the plain reply whatever the texts
    // hold.
    QTest::newRow("no settings") << QVariant() << hello << plain;
    QTest::newRow("common greeting")
        << QVariant(greetingSettings("zag", "0", "", "1")) << hello << greeted;
    QTest::newRow("common greeting empty") << QVariant(greetingSettings("zag", "0", "x", "1")) << "" << plain;
    QTest::newRow("messages off")
        << QVariant(greetingSettings("zag", "1", hello, "0")) << hello << plain;
    QTest::newRow("personal text") << QVariant(greetingSettings("osob", "0", hello, "1")) << "" << greeted;
    QTest::newRow("personal text empty") << QVariant(greetingSettings("osob", "0", "", "1")) << hello << plain;
    QTest::newRow("unknown source") << QVariant(greetingSettings("other", "1", hello, "1")) << hello << plain;
}

void TestSessions::clientLoginReplyBytes()
{
    QFETCH(QVariant, settings);
    QFETCH(QString, greeting);
    QFETCH(QByteArray, wire);

    ServerFixture f;
    // The settings go into the client's row before start, so the login reads them. privit is the
    // common greeting that "zag" uses.
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"), settings);
    f.state.settings.privit = greeting;
    QVERIFY(f.start());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), f.port());
    QCOMPARE(readFrame(socket), QByteArray("PExvZ2luUGFzcz4=@"));
    // Written raw through requestFrame, so the bytes read back are the exact wire form rather than
    // a parsed reply.
    socket.write(phone::codec::requestFrame(QStringLiteral(
        "<LoginCLIENT>al</LoginCLIENT><PassCLIENT>pw</PassCLIENT><EkranW>240</EkranW><EkranH>320</EkranH>")));
    QCOMPARE(readFrame(socket), wire);
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.1 Log on to the clients server with the name [alice]")));
}

void TestSessions::datedPersonalGreeting()
{
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"),
                greetingSettings("osob", "1", "Hi", "1"));
    QVERIFY(f.start());
    auto phone = f.connectPhone();
    QVERIFY(phone);
    phone->loginClient(QStringLiteral("al"), QStringLiteral("pw"), 240, 320);
    const QString reply = ServerFixture::replyText(*phone);
    const QString head = QStringLiteral("<OpenCLIENT><Msg><Text>");
    const QString tail = QStringLiteral("  Hi</Text></Msg><MyIP>127.0.0.1</MyIP>");
    QVERIFY2(reply.startsWith(head) && reply.endsWith(tail), qPrintable(reply));
    // With the moment flag "1", the personal text follows the moment and two spaces. The moment
    // depends on the clock, so it is cut out between the fixed head and tail and only has to parse
    // as a date-time.
    const QString moment = reply.mid(head.size(), reply.size() - head.size() - tail.size());
    QVERIFY2(datetime::parseDateTime(moment).has_value(), qPrintable(moment));
}

void TestSessions::framing_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");

    // Each request frame ends in its own "@". This is the administrator's login, so its reply is
    // "<OpenADMIN>".
    const QByteArray login = phone::codec::requestFrame(adminLoginMarkup());
    const QByteArray status = phone::codec::requestFrame(QStringLiteral("<StatusAccessADMIN>"));
    // Bytes outside Base64 are inserted from the highest offset down. That way, offsets 8 and 2
    // still point into the original frame after the earlier insertions.
    QByteArray noisy = login;
    noisy.insert(20, "\r\n");
    noisy.insert(8, " *\x01");
    noisy.insert(2, '\xff');

    QTest::newRow("two frames in one read") << QList<QByteArray>{login + status};
    QTest::newRow("one frame over two reads")
        << QList<QByteArray>{login.left(10), login.mid(10) + status};
    QTest::newRow("bytes outside Base64") << QList<QByteArray>{noisy + status};
    // The extra "@" right after the login's own closes an empty message, which must pass without a
    // reply.
    QTest::newRow("an empty message between") << QList<QByteArray>{login + "@" + status};
}

void TestSessions::framing()
{
    QFETCH(QList<QByteArray>, pieces);

    ServerFixture f;
    QVERIFY(f.start());
    auto phone = f.connectPhone();
    QVERIFY(phone);
    // Between pieces the test waits and checks that no reply came, so a reply may come only after
    // the piece that holds the "@".
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            // Nothing is handled before the "@" of the message arrives.
            QTest::qWait(100);
            QVERIFY(phone->takeReplies().isEmpty());
        }
        phone->sendBytes(pieces.at(i));
    }
    // Replies arrive in request order: the login's first, then the status.
    QCOMPARE(ServerFixture::replyText(*phone), QStringLiteral("<OpenADMIN>"));
    QCOMPARE(ServerFixture::replyText(*phone), QStringLiteral("StatusAccessADMIN_Ok"));
}

void TestSessions::failingCommandLetsTheRestRun()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    // This handler throws for every request of the command, so its message is the only failure
    // expected.
    f.phone.dispatcher.setHandler(PhoneCommand::CreateMsgForAdmin, [](PhoneRequest&) {
        throw CommandError(QStringLiteral("'x' is not a valid integer value"));
    });
    QVERIFY(f.start());
    auto admin = f.adminPhone(kLocal1);
    QVERIFY(admin);

    // One read brings a failing command and two behind it: the failure is
    // a report line, and the two run at once, in order, without waiting
    // for the phone to send again.
    const QByteArray failing = phone::codec::requestFrame(QStringLiteral("<CreateMsgForADMIN>x</CreateMsgForADMIN>"));
    const QByteArray status = phone::codec::requestFrame(QStringLiteral("<StatusAccessADMIN>"));
    const QByteArray report = phone::codec::requestFrame(QStringLiteral("<ReportADMIN>"));
    admin->sendBytes(failing + status + report);
    QCOMPARE(ServerFixture::replyText(*admin), QStringLiteral("StatusAccessADMIN_Ok"));
    QVERIFY(ServerFixture::replyText(*admin).startsWith(QStringLiteral("<Reply_ReportADMIN>")));
    // The exception's message is recorded as a failure of that address. No dialog appears and the
    // session stays open.
    QCOMPARE(f.failures(kLocal1), QStringList{QStringLiteral("'x' is not a valid integer value")});
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(admin->isConnected());
}

void TestSessions::trafficCounters()
{
    ServerFixture f;
    QVERIFY(f.start());
    auto admin = f.adminPhone(kLocal1);
    QVERIFY(admin);
    SessionServer& server = f.phone.server;
    // The spy keeps every statusText emission, whose arguments are the panel index and its text.
    QSignalSpy panels(&server, &SessionServer::statusText);
    // A reference into the slot table, so the session's counter is read live after the reply.
    TClientPelmora& slot = server.slotTable()[server.FindSlot(kLocal1)];

    // Out: the encoded length + 1 in the total and in the session.
    const qint32 out = server.totalOut();
    const qint32 sessionOut = slot.TrafficOut;
    // "abc" encodes to four Base64 characters, and the "@" makes five. So both the total and the
    // session counter rise by 5.
    server.SendReply(kLocal1, QStringLiteral("abc"));
    QCOMPARE(ServerFixture::replyText(*admin), QStringLiteral("abc"));
    QCOMPARE(server.totalOut(), out + 5);
    QCOMPARE(slot.TrafficOut, sessionOut + 5);
    const QString traffic = QStringLiteral("Traffic [IN=%1][OUT=%2]").arg(server.totalIn()).arg(out + 5);
    QVERIFY(!panels.isEmpty());
    // Panel 2 carries the traffic line, refreshed with the new outgoing total.
    QCOMPARE(panels.last().at(0).toInt(), 2);
    QCOMPARE(panels.last().at(1).toString(), traffic);

    // In: the decoded length + 1 for each message, an empty one included.
    const qint32 in = server.totalIn();
    // The status request decodes to 19 characters and counts 20 with its "@". The trailing "@" is
    // an empty message counting 1, so the incoming total rises by 21.
    admin->sendBytes(phone::codec::requestFrame(QStringLiteral("<StatusAccessADMIN>")) + "@");
    QCOMPARE(ServerFixture::replyText(*admin), QStringLiteral("StatusAccessADMIN_Ok"));
    // Polled, because the incoming count may be updated after the reply has gone out.
    QTRY_COMPARE(server.totalIn(), in + 19 + 1 + 1);
}

void TestSessions::twoSlotsServeTwoPhonesAndCloseAThird()
{
    // Logged in: two phones that have not would take each other's place.
    ServerFixture f(1);
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(f.start());
    // With the fixture's argument of 1, the slot table holds two slots.
    QCOMPARE(f.phone.server.slotTable().capacity(), 2);
    auto first = f.clientPhone(kLocal1, QStringLiteral("al"), QStringLiteral("pw"));
    auto second = f.clientPhone(kLocal2, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(first);
    QVERIFY(second);

    // The third phone connects from its own address, so it replaces neither session. Both slots
    // are held by logged-in phones, so it is closed without a greeting.
    PhoneClient third;
    third.setLocalAddress(QHostAddress(kLocal3));
    QVERIFY(third.connectTo(QStringLiteral("127.0.0.1"), f.port()));
    QVERIFY(third.waitForDisconnected());
    QVERIFY(third.takeReplies().isEmpty());

    QVERIFY(first->isConnected());
    QVERIFY(second->isConnected());
    QCOMPARE(f.phone.server.CountSessions(), 2);
    // Every accepted connection counts as a scan, the refused third included.
    QCOMPARE(f.phone.server.scanCount(), 3);
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.3 The client is disconnected from the server.")));
    QCOMPARE(f.phone.server.panelText(1), QStringLiteral("Number of clients [2]"));
}

void TestSessions::reconnectFromTheSameAddress()
{
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto old = f.clientPhone(kLocal1, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(old);
    // ACTIVCONNECT holds one row per logged-in session.
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 1);

    // A new connection from the same address ends the old session. Its row goes, alice's last
    // login is stamped, and the slot now belongs to the new connection, which has not logged in.
    auto fresh = f.connectPhone(kLocal1);
    QVERIFY(fresh);
    QVERIFY(old->waitForDisconnected());
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
    QVERIFY(!f.lastLogin(QStringLiteral("alice")).isEmpty());
    QCOMPARE(f.phone.server.CountSessions(), 1);
    const TClientPelmora& slot = f.phone.server.slotTable()[f.phone.server.FindSlot(kLocal1)];
    QVERIFY(slot.NameClient.isEmpty());
    QVERIFY(fresh->isConnected());
}

void TestSessions::commandBeforeLoginClosesTheSession_data()
{
    QTest::addColumn<QString>("markup");
    // Each row is a command that needs a logged-in client. Sent first, it closes the connection
    // without any reply.
    QTest::newRow("menu") << "<ReadMenu>";
    QTest::newRow("table list") << "<ReadListDostupTable>";
    QTest::newRow("open table") << "<OpenTableClient>TABLEMAIN</OpenTableClient>";
    QTest::newRow("personal list") << "<GetListPersonalMSG>";
    QTest::newRow("message to the operator") << "<CreateMsgForADMIN>hi</CreateMsgForADMIN>";
    QTest::newRow("comment") << "<CreateCommentMsg>c</CreateCommentMsg><Poz>1</Poz>";
}

void TestSessions::commandBeforeLoginClosesTheSession()
{
    QFETCH(QString, markup);
    ServerFixture f;
    QVERIFY(f.start());
    auto phone = f.connectPhone();
    QVERIFY(phone);
    phone->send(markup);
    QVERIFY(phone->waitForDisconnected());
    QVERIFY(phone->takeReplies().isEmpty());
    QCOMPARE(f.phone.server.CountSessions(), 0);
}

void TestSessions::browsingWithoutATableClosesTheSession()
{
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto phone = f.clientPhone(kLocal1, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(phone);
    // Going back in the menu before any table was opened closes the session, and its ACTIVCONNECT
    // row goes with it.
    phone->send(QStringLiteral("<ReadMenu_Back>"));
    QVERIFY(phone->waitForDisconnected());
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
}

void TestSessions::disconnectStampsTheLastLoginAndDropsTheRow()
{
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    f.addClient(QStringLiteral("bob"), QStringLiteral("bo"), QStringLiteral("pw"));
    QVERIFY(f.start());
    // One second earlier, so a stamp stored at whole seconds still falls inside the window.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    auto phone = f.clientPhone(kLocal2, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(phone);

    const fb::ResultTable rows = f.run(QStringLiteral("SELECT * FROM ACTIVCONNECT"));
    QCOMPARE(rows.size(), 1);
    // The first row is number 1. The address, the name and the 240x320 screen all come from this
    // login.
    QCOMPARE(rows.value(0, QStringLiteral("AC_NUMBER")).toInt(), 1);
    QCOMPARE(rows.value(0, QStringLiteral("AC_IP")).toString(), kLocal2);
    QCOMPARE(rows.value(0, QStringLiteral("AC_NAMECLIENT")).toString(), QStringLiteral("alice"));
    QCOMPARE(rows.value(0, QStringLiteral("AC_WIDTH")).toInt(), 240);
    QCOMPARE(rows.value(0, QStringLiteral("AC_HEIGHT")).toInt(), 320);
    QVERIFY(datetime::parseDateTime(rows.value(0, QStringLiteral("AC_DATATIME")).toString()));
    // The last login is stamped only when the session ends, not when it logs in.
    QVERIFY(f.lastLogin(QStringLiteral("alice")).isEmpty());

    phone->disconnectFromServer();
    QVERIFY(f.waitForSessions(0));
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
    const auto stamped = datetime::parseDateTime(f.lastLogin(QStringLiteral("alice")));
    QVERIFY(stamped);
    QVERIFY(*stamped >= before && *stamped <= QDateTime::currentDateTime().addSecs(1));
    // Only the session that ended is stamped; bob never logged in.
    QVERIFY(f.lastLogin(QStringLiteral("bob")).isEmpty());
    QCOMPARE(f.phone.server.panelText(1), QStringLiteral("Number of clients [0]"));
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.2 The client is disconnected from the server.")));
}

void TestSessions::disconnectFreesTheSlotWhenTheDatabaseFails()
{
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto phone = f.clientPhone(kLocal1, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(phone);
    // Both the fixture's SQL handle and the database connection go, so every query of the closing
    // sequence fails.
    f.sql.reset();
    f.data.disconnectDatabase();
    // A failure of the sequence's own, not a loss the watch has found.
    f.state.databaseOpen = false;

    phone->disconnectFromServer();
    QVERIFY(f.waitForSessions(0));
    // Only the start of the line is matched, since the error text follows the colon. The slot is
    // freed even so.
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.1 Database error while closing the session: ")));
    QCOMPARE(f.phone.server.FindSlot(kLocal1), SlotTable::kNone);
}

void TestSessions::secondLoginOnOneConnectionKeepsOneRow()
{
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    f.addClient(QStringLiteral("bob"), QStringLiteral("bo"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto phone = f.clientPhone(kLocal1, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(phone);
    // A second login on the same connection answers without a greeting. The one ACTIVCONNECT row
    // keeps the first name, and only the slot takes the new one.
    phone->loginClient(QStringLiteral("bo"), QStringLiteral("pw"), 100, 100);
    QCOMPARE(ServerFixture::replyText(*phone), QStringLiteral("<OpenCLIENT><MyIP>127.0.0.1</MyIP>"));

    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT AC_NAMECLIENT FROM ACTIVCONNECT")).toString(),
             QStringLiteral("alice"));
    const TClientPelmora& slot = f.phone.server.slotTable()[f.phone.server.FindSlot(kLocal1)];
    QCOMPARE(slot.NameClient, QStringLiteral("bob"));
}

void TestSessions::expiryByTheTick()
{
    ServerFixture f;
    QVERIFY(f.start());
    auto silent = f.connectPhone(kLocal1);
    auto admin = f.adminPhone(kLocal2);
    QVERIFY(silent);
    QVERIFY(admin);

    // Within the 10-second permit nothing happens.
    f.clockOffset = 9;
    // clockOffset shifts the server's clock by that many seconds. This call runs one tick at once
    // instead of waiting for its timer, and the tick sees the connection as 9 seconds old.
    f.phone.control.Timer1Timer();
    QTest::qWait(100);
    QVERIFY(silent->isConnected());

    f.clockOffset = 11;
    f.phone.control.Timer1Timer();
    // The administrator has logged in, so the permit does not apply to that session and it stays
    // open.
    QVERIFY(silent->waitForDisconnected());
    QVERIFY(admin->isConnected());
    QCOMPARE(f.phone.server.CountSessions(), 1);

    const QStringList& lines = f.state.report.lines();
    const int expiry = lines.indexOf(QRegularExpression(QStringLiteral(
        "^\\[.*\\] 127\\.0\\.0\\.1 Disconnect from the server to the client as he timed use of the server\\.$")));
    QVERIFY(expiry >= 0);
    // The disconnect line of the same address follows the expiry line directly.
    QVERIFY(lines.at(expiry + 1).endsWith(QLatin1String("] 127.0.0.1 The client is disconnected from the server.")));
    // The expiry sets TC_OLDVHID on no CLIENT row; the expired connection never logged in.
    QCOMPARE(f.count(QStringLiteral("CLIENT WHERE TC_OLDVHID IS NOT NULL")), 0);
}

void TestSessions::bannedClientClosedAtTheFirstTick()
{
    ServerFixture f;
    const QDate today = QDate::currentDate();
    // The last argument is the client's closing date: yesterday for "late", two days ahead for
    // "ok".
    f.addClient(QStringLiteral("late"), QStringLiteral("late"), QStringLiteral("pw"), QVariant(),
                datetime::dateText(today.addDays(-1)));
    f.addClient(QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("pw"), QVariant(),
                datetime::dateText(today.addDays(2)));
    QVERIFY(f.start());
    auto late = f.clientPhone(kLocal1, QStringLiteral("late"), QStringLiteral("pw"));
    auto ok = f.clientPhone(kLocal2, QStringLiteral("ok"), QStringLiteral("pw"));
    QVERIFY(late);
    QVERIFY(ok);

    // One tick with no clock offset closes the client whose date has passed. The other stays, and
    // its slot holds the date as the start of that day.
    f.phone.control.Timer1Timer();
    QVERIFY(late->waitForDisconnected());
    QVERIFY(ok->isConnected());
    const TClientPelmora& slot = f.phone.server.slotTable()[f.phone.server.FindSlot(kLocal2)];
    QCOMPARE(slot.DataClose, today.addDays(2).startOfDay());
}

void TestSessions::loginWithoutScreenSize()
{
    ScriptedDialogs dialogs;
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(f.start());
    auto phone = f.connectPhone(kLocal1);
    QVERIFY(phone);
    // This login has no screen size. Converting the empty width fails with the message checked
    // below, before the session changes.
    phone->send(QStringLiteral("<LoginCLIENT>al</LoginCLIENT><PassCLIENT>pw</PassCLIENT>"));
    QTRY_COMPARE(f.failures(kLocal1), QStringList{QStringLiteral("'' is not a valid integer value")});
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(phone->takeReplies().isEmpty());
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
    // The login stopped before the session changed: it is not logged in.
    const TClientPelmora& slot = f.phone.server.slotTable()[f.phone.server.FindSlot(kLocal1)];
    QVERIFY(!slot.loggedIn());

    // The permit of the accept still runs.
    f.clockOffset = 11;
    f.phone.control.Timer1Timer();
    QVERIFY(phone->waitForDisconnected());
}

void TestSessions::bufferBound_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("closed");
    // kMaxBuffer bytes of 'A', a Base64 character that is never an "@", stay in the buffer. One
    // byte more closes the connection with the report line.
    QTest::newRow("64 KiB stays") << int(SessionServer::kMaxBuffer) << false;
    QTest::newRow("one byte more closes") << int(SessionServer::kMaxBuffer + 1) << true;
}

void TestSessions::bufferBound()
{
    QFETCH(int, size);
    QFETCH(bool, closed);

    ServerFixture f;
    QVERIFY(f.start());
    auto phone = f.connectPhone(kLocal1);
    QVERIFY(phone);
    phone->sendBytes(QByteArray(size, 'A'));
    const QString line = QStringLiteral("] 127.0.0.1 The client sent more than 64 KiB without the end of a "
                                        "message and is disconnected.");
    if (closed) {
        QVERIFY(phone->waitForDisconnected());
        QVERIFY(f.reported(line));
        return;
    }
    const int slot = f.phone.server.FindSlot(kLocal1);
    // The buffer grows read by read, so its size is polled until all of it is held.
    QTRY_COMPARE(f.phone.server.slotTable()[slot].Buffer.size(), qsizetype(size));
    // A short wait, so a late close would still show.
    QTest::qWait(100);
    QVERIFY(phone->isConnected());
    QVERIFY(!f.reported(line));
}

void TestSessions::sqlLookingLogins_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QString>("account");  // empty: refused

    // Each refused row must answer "<ERROR>" and leave no session row. Each accepted row names the
    // account the login matched.
    QTest::newRow("always-true login") << "' OR '1'='1" << "' OR '1'='1" << "";
    QTest::newRow("comment after login") << "alice' --" << "x" << "";
    QTest::newRow("always-true password") << "al" << "x' OR TC_LOGIN = 'al" << "";
    QTest::newRow("the real account") << "al" << "secret" << "alice";
    // These are mallory's stored login and password, so they match only as literal text and log in
    // as mallory alone.
    QTest::newRow("an account whose login looks like SQL")
        << "bo' OR '1'='1" << "p'; DELETE FROM CLIENT; --" << "mallory";
}

void TestSessions::sqlLookingLogins()
{
    QFETCH(QString, login);
    QFETCH(QString, pass);
    QFETCH(QString, account);

    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("secret"));
    f.addClient(QStringLiteral("bob"), QStringLiteral("bo"), QStringLiteral("pw"));
    f.addClient(QStringLiteral("mallory"), QStringLiteral("bo' OR '1'='1"),
                QStringLiteral("p'; DELETE FROM CLIENT; --"));
    QVERIFY(f.start());
    auto phone = f.connectPhone(kLocal1);
    QVERIFY(phone);
    phone->loginClient(login, pass, 240, 320);
    const QString reply = ServerFixture::replyText(*phone);
    if (account.isEmpty()) {
        QCOMPARE(reply, QStringLiteral("<ERROR>"));
        QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
    } else {
        QCOMPARE(reply, QStringLiteral("<OpenCLIENT><MyIP>127.0.0.1</MyIP>"));
        QCOMPARE(f.scalar(QStringLiteral("SELECT AC_NAMECLIENT FROM ACTIVCONNECT")).toString(), account);
    }
    // All three CLIENT rows remain, whatever text the login held.
    QCOMPARE(f.count(QStringLiteral("CLIENT")), 3);
}

QTEST_GUILESS_MAIN(TestSessions)
#include "test_sessions.moc"
