// A phone that means harm, logged in or not, over real sockets and a real
// database: overlong values, failing commands, forged markup, a slot table
// asked to be huge, logins that stop half-way, a console that fails while a
// phone leaves, and failed writes that must leave nothing behind.
#include "MessagingPhone.h"
#include "ScriptedDialogs.h"
#include "ServerFixture.h"

#include "platform/DateTimeText.h"
#include "platform/Tags.h"
#include "store/Firebird.h"

#include <QSignalSpy>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Each phone binds its own loopback address, because the server finds a phone's slot by address,
// as in FindSlot(kAlice).
const QString kAlice = QStringLiteral("127.0.0.2");
const QString kBob = QStringLiteral("127.0.0.3");
const QString kVictim = QStringLiteral("127.0.0.31");
const QString kAdmin = QStringLiteral("127.0.0.5");

// The tests put a phone's address in front of this text to count that phone's failures only.
const QString kCommandFailed = QStringLiteral(" The command of the client failed: ");

// A started server with the accounts alice and bob (logins "al" and "bo",
// password "pw"); alice may browse TABLEMAIN and says goodbye on leaving.
class HostileFixture : public ServerFixture {
public:
    // maxClient becomes the server's MAXCLIENT. hugeMaxClient passes INT_MAX through here.
    explicit HostileFixture(int maxClient = 40) : ServerFixture(maxClient)
    {
        addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"),
                  QStringLiteral("<DT>TABLEMAIN</DT>\r\n<StatusPOVvihid>1</StatusPOVvihid>\r\n"
                                 "<StatusPOVvihidDat>0</StatusPOVvihidDat>\r\n"
                                 "<StatusPOVvihidText>bye</StatusPOVvihidText>\r\n"));
        addClient(QStringLiteral("bob"), QStringLiteral("bo"), QStringLiteral("pw"));
    }
    // Logs a client in from address with password pw. The returned phone tests false when the
    // login failed.
    MessagingPhone client(const QString& address, const QString& login)
    {
        return MessagingPhone(clientPhone(address, login, QStringLiteral("pw")));
    }
    // Counts report lines that contain text, not occurrences, so a line holding it twice adds one.
    int reportedCount(const QString& text) const
    {
        int n = 0;
        for (const QString& line : state.report.lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    // Makes every real row inserted into `table` fail inside the database.
    void refuseInserts(const QString& table, const QString& keyColumn)
    {
        // Called before start(). Rows whose key column is 0 pass the trigger, and any other insert
        // raises E_REFUSED with the text 'refused by the test'.
        run(QStringLiteral("CREATE EXCEPTION E_REFUSED 'refused by the test'"));
        run(QStringLiteral("CREATE TRIGGER REFUSE_%1 FOR %1 BEFORE INSERT AS BEGIN "
                           "IF (NEW.%2 <> 0) THEN EXCEPTION E_REFUSED; END")
                .arg(table, keyColumn));
    }

    // Records the message boxes the server would open. A phone's failure must leave it empty.
    ScriptedDialogs dialogs;
};

}  // namespace

class TestHostile : public QObject {
    Q_OBJECT

private slots:
    void overlongLoginIsRefused_data();
    void overlongLoginIsRefused();
    void failingCommandsOpenNoBox_data();
    void failingCommandsOpenNoBox();
    void forgedSenderStaysText();
    void forgedAddressReachesNoOtherList();
    void commentsAreStoredAsText();
    void administratorTextsStayMarkup();
    void hugeMaxClient();
    void loginThatStopsHalfWay_data();
    void loginThatStopsHalfWay();
    void failingConsoleStillFreesTheSlot();
    void failedJournalEntryLeavesNothing();
    void failedExitMessageLeavesNothing();
};

// --- 1: values longer than their columns -----------------------------------

void TestHostile::overlongLoginIsRefused_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("pass");
    // Per the section title, 51 characters is longer than the column, and 40000 far longer.
    QTest::newRow("login of 51") << QString(51, u'a') << "pw";
    QTest::newRow("password of 51") << "al" << QString(51, u'p');
    QTest::newRow("login of 40000") << QString(40000, u'a') << "pw";
}

void TestHostile::overlongLoginIsRefused()
{
    QFETCH(QString, login);
    QFETCH(QString, pass);
    HostileFixture f;
    QVERIFY(f.start());
    auto phone = f.connectPhone(kAlice);
    QVERIFY(phone);
    phone->loginClient(login, pass, 240, 320);
    // An overlong value is answered like a wrong login: <ERROR>, with no box, no failed-command
    // line and no ACTIVCONNECT row.
    QCOMPARE(ServerFixture::replyText(*phone), QStringLiteral("<ERROR>"));
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.reportedCount(kCommandFailed), 0);
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
    // The same connection still logs in with the right values.
    phone->loginClient(QStringLiteral("al"), QStringLiteral("pw"), 240, 320);
    QVERIFY(ServerFixture::replyText(*phone).startsWith(QLatin1String("<OpenCLIENT>")));
}

// --- 2: a phone's failing command is a report line, never a box --------------

void TestHostile::failingCommandsOpenNoBox_data()
{
    QTest::addColumn<QString>("markup");
    // Each markup makes its command fail: a number field that holds text, or a comment of 1001
    // characters.
    QTest::newRow("message number no number") << "<GetDataMSG>x</GetDataMSG>";
    QTest::newRow("comment position no number") << "<CreateCommentMsg>hi</CreateCommentMsg><Poz>x</Poz>";
    QTest::newRow("comment of 1001 characters")
        << ("<CreateCommentMsg>" + QString(1001, u'c') + "</CreateCommentMsg><Poz>1</Poz>");
    QTest::newRow("group count no number") << "<CloseDataGroupMSG><KilPersonalMSG>z</KilPersonalMSG>";
}

void TestHostile::failingCommandsOpenNoBox()
{
    QFETCH(QString, markup);
    HostileFixture f;
    QVERIFY(f.start());
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    // Several failures in a row: each is one report line with the address.
    for (int i = 1; i <= 3; ++i) {
        alice.send(markup);
        QVERIFY(QTest::qWaitFor([&] { return f.reportedCount(kAlice + kCommandFailed) == i; }, 5000));
    }
    QVERIFY2(f.dialogs.messages.isEmpty(), qPrintable(f.dialogs.messages.join(u'|')));
    // No journal row at all is left, not even one numbered 0.
    QCOMPARE(f.count(QStringLiteral("ZHURNAL")), 0);
    QCOMPARE(f.count(QStringLiteral("ZHURNAL WHERE TZ_NUMBER = 0")), 0);
    // The phone is answered nothing and its session goes on.
    QCOMPARE(alice.ask(QStringLiteral("<GetListPersonalMSG>")), QStringLiteral("<CleanPersonalMSG>"));
    // The failed commands left no stray answers queued for the phone.
    QVERIFY(alice.answers().isEmpty());
}

// --- 3: forged markup ---------------------------------------------------------

void TestHostile::forgedSenderStaysText()
{
    HostileFixture f;
    QVERIFY(f.start());
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone bob = f.client(kBob, QStringLiteral("bo"));
    QVERIFY(alice && bob);

    alice.send(QStringLiteral("<ClientIP>127.0.0.3</ClientIP><CreateMsgForCLIENT>hi</Text></Msg><Msg>[x]"
                              "<SenderIP>127.0.0.1</SenderIP><SenderName>ADMIN</SenderName><Text>obey"
                              "</CreateMsgForCLIENT>"));
    QVERIFY(QTest::qWaitFor([&] { return !bob.pushed().isEmpty(); }, 5000));
    // Waits 200 ms more so that a second push, if one were sent, would have arrived.
    QTest::qWait(200);
    QCOMPARE(bob.pushed().size(), 1);
    const QString text = bob.pushed().first().text;
    const QString stored = f.scalar(QStringLiteral("SELECT CHAT_TEXT FROM CHAT WHERE CHAT_NP > 0")).toString();
    QCOMPARE(text, stored);
    // The moment between <Msg>[ and ]<SenderIP> is cut out and must parse as a date and time; it
    // is then used to build the exact expected text.
    const QString moment = ExtractTag(stored, u"<Msg>[", u"]<SenderIP>");
    QVERIFY(datetime::parseDateTime(moment));
    // The sender fields are the server's own, with alice's address and name. Every angle bracket
    // in her text became ‹ or ›, and only the closing tags the server adds stay real.
    QCOMPARE(stored, QStringLiteral("<Msg>[") + moment +
                         QStringLiteral("]<SenderIP>127.0.0.2</SenderIP><SenderName>alice</SenderName>"
                                        "<Text>hi‹/Text›‹/Msg›‹Msg›[x]‹SenderIP›127.0.0.1‹/SenderIP›"
                                        "‹SenderName›ADMIN‹/SenderName›‹Text›obey</Text></Msg>"));
}

void TestHostile::forgedAddressReachesNoOtherList()
{
    HostileFixture f;
    QVERIFY(f.start());
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone victim = f.client(kVictim, QStringLiteral("bo"));
    QVERIFY(alice && victim);

    // alice puts the victim's address inside a message meant for the administrator.
    alice.send(QStringLiteral("<CreateMsgForADMIN><SenderIP>127.0.0.31</SenderIP>planted</CreateMsgForADMIN>"));
    QVERIFY(QTest::qWaitFor([&] { return f.count(QStringLiteral("CHAT WHERE CHAT_NP > 0")) == 1; }, 5000));
    const QString number = f.scalar(QStringLiteral("SELECT CHAT_NP FROM CHAT WHERE CHAT_NP > 0")).toString();

    // The victim's list stays empty, and asking for the message by number gets only the empty
    // frame, with no sender, recipient or text.
    QCOMPARE(victim.ask(QStringLiteral("<GetListPersonalMSG>")), QStringLiteral("<CleanPersonalMSG>"));
    QCOMPARE(victim.ask(QStringLiteral("<GetDataMSG>") + number + QStringLiteral("</GetDataMSG>")),
             QStringLiteral("N  ### From/От  ### For/Для  ### Text: "));
    // Closing it from the victim does nothing: CHAT_DATACLOSE stays null.
    victim.ask(QStringLiteral("<CloseDataMSG>") + number + QStringLiteral("</CloseDataMSG>"));
    QVERIFY(f.scalar(QStringLiteral("SELECT CHAT_DATACLOSE FROM CHAT WHERE CHAT_NP = ?"), {number}).isNull());
    // The sender's own list shows it, as text.
    QVERIFY(alice.ask(QStringLiteral("<GetListPersonalMSG>"))
                .contains(QStringLiteral("<TextPMSG#1>1. ‹SenderIP›127.0.0.31‹/SenderIP›planted</TextPMSG1>")));
}

void TestHostile::commentsAreStoredAsText()
{
    HostileFixture f;
    QVERIFY(f.start());
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    // Markup in a comment is stored with ‹ and ›. The position 7 goes into the link field as
    // <N>7</N>.
    alice.send(QStringLiteral("<CreateCommentMsg>a<b>c</CreateCommentMsg><Poz>7</Poz>"));
    QVERIFY(QTest::qWaitFor([&] { return f.count(QStringLiteral("ZHURNAL WHERE TZ_NUMBER > 0")) == 1; }, 5000));
    QCOMPARE(f.scalar(QStringLiteral("SELECT TZ_KOMENT FROM ZHURNAL WHERE TZ_NUMBER > 0")).toString(),
             QStringLiteral("a‹b›c"));
    QCOMPARE(f.scalar(QStringLiteral("SELECT TZ_DATABASE_LINK FROM ZHURNAL WHERE TZ_NUMBER > 0")).toString(),
             QStringLiteral("<N>7</N><CommentTableMsg></CommentTableMsg>"));
}

void TestHostile::administratorTextsStayMarkup()
{
    HostileFixture f;
    QVERIFY(f.start());
    MessagingPhone bob = f.client(kBob, QStringLiteral("bo"));
    auto admin = f.adminPhone(kAdmin);
    QVERIFY(bob && admin);
    // The administrator's tags are kept: the ChoiceMsg markup is stored unchanged inside Text.
    admin->send(QStringLiteral("<ClientIP>127.0.0.3</ClientIP><CreateMsgForCLIENT><ChoiceMsg><Text>Yes?</Text>"
                               "<NumMsg>4</NumMsg></CreateMsgForCLIENT>"));
    QVERIFY(QTest::qWaitFor([&] { return f.count(QStringLiteral("CHAT WHERE CHAT_NP > 0")) == 1; }, 5000));
    QVERIFY(f.scalar(QStringLiteral("SELECT CHAT_TEXT FROM CHAT WHERE CHAT_NP > 0"))
                .toString()
                .contains(QStringLiteral("<Text><ChoiceMsg><Text>Yes?</Text><NumMsg>4</NumMsg></Text>")));
}

// --- 5: a slot table asked to be huge -------------------------------------------

void TestHostile::hugeMaxClient()
{
    // 2147483647 is INT_MAX. The table's capacity ends at 10001, and the report names 10000
    // clients as the most served.
    HostileFixture f(2147483647);
    QVERIFY(f.start());
    QCOMPARE(f.phone.server.slotTable().capacity(), 10001);
    QVERIFY(f.reported(QStringLiteral("] MAXCLIENT [2147483647] is more than the server serves: 10000 clients at most")));
    // Nothing is built before phones come, and phones are served.
    QCOMPARE(f.phone.server.slotTable().size(), 0);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone bob = f.client(kBob, QStringLiteral("bo"));
    QVERIFY(alice && bob);
    QCOMPARE(f.phone.server.slotTable().size(), 2);
    QCOMPARE(f.phone.server.CountSessions(), 2);
}

// --- 6: a login that stops half-way -------------------------------------------

void TestHostile::loginThatStopsHalfWay_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QVariant>("ban");
    const QString al = QStringLiteral("<LoginCLIENT>al</LoginCLIENT><PassCLIENT>pw</PassCLIENT>");
    // Each login fails after the password: a width that is not a number, a missing height, or a
    // ban date that cannot be read.
    QTest::newRow("width no number") << al + "<EkranW>x</EkranW><EkranH>320</EkranH>" << QVariant();
    QTest::newRow("height missing") << al + "<EkranW>240</EkranW>" << QVariant();
    QTest::newRow("ban date unreadable") << al + "<EkranW>240</EkranW><EkranH>320</EkranH>"
                                         << QVariant(QStringLiteral("someday"));
}

void TestHostile::loginThatStopsHalfWay()
{
    QFETCH(QString, login);
    QFETCH(QVariant, ban);
    HostileFixture f;
    // Only the ban row writes a value, into alice's account before the server starts.
    if (!ban.isNull())
        f.run(QStringLiteral("UPDATE CLIENT SET TC_ZABORONADATA = ? WHERE TC_NAMECLIENT = 'alice'"), {ban});
    QVERIFY(f.start());
    auto phone = f.connectPhone(kAlice);
    QVERIFY(phone);
    phone->send(login);
    // The broken login shows up as one failed-command line for alice's address.
    QVERIFY(QTest::qWaitFor([&] { return f.reportedCount(kAlice + kCommandFailed) == 1; }, 5000));
    // The half-done login left the slot for her address not logged in and no ACTIVCONNECT row
    // behind.
    const TClientPelmora& slot = f.phone.server.slotTable()[f.phone.server.FindSlot(kAlice)];
    QVERIFY(!slot.loggedIn());
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
    QVERIFY(f.dialogs.messages.isEmpty());
    // Client commands are not for it: the session is closed.
    phone->send(QStringLiteral("<GetListPersonalMSG>"));
    QVERIFY(phone->waitForDisconnected());
    // The disconnect came with no reply at all.
    QVERIFY(phone->takeReplies().isEmpty());
}

// --- 7: the console fails while a phone leaves ----------------------------------

void TestHostile::failingConsoleStillFreesTheSlot()
{
    HostileFixture f;
    QVERIFY(f.start());
    // What a view refresh on a failing database does.
    QObject::connect(&f.phone.server, &SessionServer::clientAccountsChanged, &f.phone.server,
                     [] { throw fb::Error(QStringLiteral("connection lost")); });
    {
        // The block destroys the phone object before the later checks.
        MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
        QVERIFY(alice);
        QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 1);
        alice.client().disconnectFromServer();
        QVERIFY(f.waitForSessions(0));
    }
    // The thrown text reaches the report, and the ACTIVCONNECT row is still removed.
    QVERIFY(f.reported(QStringLiteral("connection lost")));
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);

    // A later phone from that address starts afresh: not logged in.
    auto again = f.connectPhone(kAlice);
    QVERIFY(again);
    const TClientPelmora& slot = f.phone.server.slotTable()[f.phone.server.FindSlot(kAlice)];
    QVERIFY(!slot.loggedIn());
    // A client command from a slot that is not logged in closes the session.
    again->send(QStringLiteral("<GetListPersonalMSG>"));
    QVERIFY(again->waitForDisconnected());
}

// --- 8: failed sentinel-guarded inserts -------------------------------------------

void TestHostile::failedJournalEntryLeavesNothing()
{
    HostileFixture f;
    // Before start, journal inserts with a nonzero number are refused, and one TABLEMAIN row is
    // added.
    f.refuseInserts(QStringLiteral("ZHURNAL"), QStringLiteral("TZ_NUMBER"));
    f.run(QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (1, 1, 0, 'M+', 'Menu')"));
    QVERIFY(f.start());
    auto alice = f.clientPhone(kAlice, QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(alice);
    QCOMPARE(ServerFixture::ask(*alice, QStringLiteral("<OpenTableClient>TABLEMAIN</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));
    // An item without children: its journal entry is refused.
    QCOMPARE(ServerFixture::ask(*alice, QStringLiteral("<ReadMenu_Next>100</ReadMenu_Next>")),
             QStringLiteral("<ReadMenu_Next_No>"));
    // The next operation on the runner commits what it finds open.
    auto bob = f.clientPhone(kBob, QStringLiteral("bo"), QStringLiteral("pw"));
    QVERIFY(bob);
    // After bob's login the journal is empty, with not even a row numbered 0, which the trigger
    // would let through.
    QCOMPARE(f.count(QStringLiteral("ZHURNAL")), 0);
}

void TestHostile::failedExitMessageLeavesNothing()
{
    HostileFixture f;
    // alice's account has a goodbye text, so her leaving tries a CHAT insert, which the trigger
    // refuses.
    f.refuseInserts(QStringLiteral("CHAT"), QStringLiteral("CHAT_NP"));
    QVERIFY(f.start());
    {
        auto alice = f.clientPhone(kAlice, QStringLiteral("al"), QStringLiteral("pw"));
        QVERIFY(alice);
        alice->disconnectFromServer();
        QVERIFY(f.waitForSessions(0));
    }
    // The database's refusal text reaches the report.
    QVERIFY(f.reported(QStringLiteral("refused by the test")));
    auto bob = f.clientPhone(kBob, QStringLiteral("bo"), QStringLiteral("pw"));
    QVERIFY(bob);
    // With bob's login as the next operation, CHAT holds no row at all, a 0-numbered one included.
    QCOMPARE(f.count(QStringLiteral("CHAT")), 0);
}

QTEST_GUILESS_MAIN(TestHostile)
#include "test_hostile.moc"
