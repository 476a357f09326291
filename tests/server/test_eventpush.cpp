// Delivery of new CHAT rows by the database's events, with real triggers,
// the real event listener and phones on loopback sockets: who receives a
// row, the delivery mark, pictures, failures and the console's views.
#include "MessagingPhone.h"
#include "ScriptedDialogs.h"
#include "ServerFixture.h"

#include "server/ChatWriter.h"
#include "server/Messaging.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Each phone connects from its own loopback address, and sessions are looked up by address. alice
// and alice2 are two phones logged into the same account.
const QString kAlice = QStringLiteral("127.0.0.2");
const QString kAlice2 = QStringLiteral("127.0.0.3");
const QString kBob = QStringLiteral("127.0.0.4");
const QString kDave = QStringLiteral("127.0.0.5");

// Wraps text in the plain message markup, which is the form pushed texts are compared against.
QString message(const QString& text)
{
    return QStringLiteral("<Msg><Text>") + text + QStringLiteral("</Text></Msg>");
}

// A server with the accounts alice, bob and dave (logins "al", "bo", "da",
// password "pw"); started unless told otherwise.
class PushFixture : public ServerFixture {
public:
    // Accounts are added before the start so the running server knows them. Passing false leaves
    // the server stopped, for tests that write rows before starting it.
    explicit PushFixture(bool startNow = true)
    {
        addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
        addClient(QStringLiteral("bob"), QStringLiteral("bo"), QStringLiteral("pw"));
        addClient(QStringLiteral("dave"), QStringLiteral("da"), QStringLiteral("pw"));
        started = startNow && start();
    }

    // Every phone logs in with password "pw". The returned phone collects the replies the server
    // pushes to it.
    MessagingPhone client(const QString& address, const QString& login)
    {
        return MessagingPhone(clientPhone(address, login, QStringLiteral("pw")));
    }
    // A CHAT row added as the messages console adds it; its number.
    int console(const QString& ip, const QString& forClient, const QString& text,
                const QString& name = QStringLiteral("ADMIN"))
    {
        // Writes the row through AppendChatMessage as the console does, then takes its number as
        // the highest CHAT_NP. This holds only if no other row is written in between.
        AppendChatMessage(data.RIZNE, name, ip, forClient, text);
        return scalar(QStringLiteral("SELECT MAX(CHAT_NP) FROM CHAT")).toInt();
    }
    // A message to the whole group of an account, from the operator.
    int toGroup(const QString& account, const QString& text)
    {
        // Using "ALL" as the address with the account as recipient makes the row a group message
        // for that account.
        return console(QStringLiteral("ALL"), account, message(text));
    }
    QString chatText(int number)
    {
        return scalar(QStringLiteral("SELECT CHAT_TEXT FROM CHAT WHERE CHAT_NP = ?"), {number}).toString();
    }
    // The highest CHAT number the server has handled for pushing. Tests compare it with row
    // numbers to see which rows were consumed.
    qint32 mark() const { return phone.server.lastPushedNP(); }

    bool started = false;
};

}  // namespace

class TestEventPush : public QObject {
    Q_OBJECT

private slots:
    void groupMessageReachesEveryPhoneOfTheAccount();
    void operatorMessagesAreNeverPushed();
    void addressedMessageReachesWhoeverHoldsTheAddress();
    void closedBeforeTheNotification();
    void deletedNewestNumberIsPushedAgain();
    void rowsWrittenWhileStoppedAreNeverPushed();
    void pictureOnlyFromTheOperator_data();
    void pictureOnlyFromTheOperator();
    void administratorPicturesComeFromImg_data();
    void administratorPicturesComeFromImg();
    void missingPictureCounts();
    void pictureSizeThatIsNoNumberSendsNoPicture();
    void failingStatementKeepsTheMark();
    void bothEventsOfOneInsertInEitherOrder_data();
    void bothEventsOfOneInsertInEitherOrder();
    void viewsFollowTheirTables();
};

// A phone's group message reaches both phones of its account with the text stored in the row, and
// the mark moves to row 1.
void TestEventPush::groupMessageReachesEveryPhoneOfTheAccount()
{
    PushFixture f;
    QVERIFY(f.started);
    MessagingPhone alice1 = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone alice2 = f.client(kAlice2, QStringLiteral("al"));
    MessagingPhone bob = f.client(kBob, QStringLiteral("bo"));
    QVERIFY(alice1 && alice2 && bob);

    alice1.send(QStringLiteral("<CreateMsgForCLIENT>hello</CreateMsgForCLIENT><ClientIP>ALL</ClientIP>"));
    QTRY_COMPARE(alice1.pushed().size(), 1);
    QTRY_COMPARE(alice2.pushed().size(), 1);
    // Row 1's stored CHAT_TEXT is what the phones receive, so the expected text is read from the
    // database rather than built from the sent markup.
    const QString text = f.chatText(1);
    QCOMPARE(alice1.pushedTexts(), QStringList{text});
    QCOMPARE(alice2.pushedTexts(), QStringList{text});
    QCOMPARE(alice1.pushed().first().kind, phone::Reply::Kind::Encoded);
    QVERIFY(f.reported(QStringLiteral("] Sending a message to an active client 127.0.0.2 from the group alice")));
    QVERIFY(f.reported(QStringLiteral("] Sending a message to an active client 127.0.0.3 from the group alice")));
    QCOMPARE(f.mark(), 1);

    // Another account's phone got nothing: its own group's message comes first.
    f.toGroup(QStringLiteral("bob"), QStringLiteral("for bob"));
    // bob's phone gets exactly one push, the bob group message, which shows alice's earlier
    // message never reached it.
    QTRY_COMPARE(bob.pushed().size(), 1);
    QCOMPARE(bob.pushedTexts(), QStringList{message(QStringLiteral("for bob"))});
}

// Rows for ADMIN are stored but never pushed. Only the group message reaches alice, yet the mark
// still moves past all three rows to the last.
void TestEventPush::operatorMessagesAreNeverPushed()
{
    PushFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);

    alice.send(QStringLiteral("<CreateMsgForADMIN>to the operator</CreateMsgForADMIN>"));
    // The personal list shows the phone's message to the operator as outgoing, so the row was
    // stored even though it is never pushed.
    QCOMPARE(alice.ask(QStringLiteral("<GetListPersonalMSG>")).left(14), QStringLiteral("<InOut#1>OUT</"));
    f.console(kAlice, QStringLiteral("ADMIN"), message(QStringLiteral("by address")), QStringLiteral("alice"));
    f.console(QStringLiteral("ALL"), QStringLiteral("ADMIN"), message(QStringLiteral("to all")), QStringLiteral("alice"));
    const int last = f.toGroup(QStringLiteral("alice"), QStringLiteral("last"));
    QTRY_COMPARE(alice.pushed().size(), 1);
    QCOMPARE(alice.pushedTexts(), QStringList{message(QStringLiteral("last"))});
    QCOMPARE(f.mark(), last);
}

// An addressed row goes to whichever phone now holds the address. Here dave, at bob's address,
// gets a row meant for bob, and the report names dave's group.
void TestEventPush::addressedMessageReachesWhoeverHoldsTheAddress()
{
    PushFixture f;
    QVERIFY(f.started);
    // Dave now uses the address bob had.
    MessagingPhone dave = f.client(kBob, QStringLiteral("da"));
    QVERIFY(dave);
    f.console(kBob, QStringLiteral("bob"), message(QStringLiteral("for the address")), QStringLiteral("alice"));
    QTRY_COMPARE(dave.pushed().size(), 1);
    QCOMPARE(dave.pushedTexts(), QStringList{message(QStringLiteral("for the address"))});
    QVERIFY(f.reported(QStringLiteral("] Sending a message to an active client 127.0.0.4 from the group dave")));
}

void TestEventPush::closedBeforeTheNotification()
{
    PushFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);

    // Nothing is handled between these statements: the notifications come
    // after all of them.
    const int closed = f.toGroup(QStringLiteral("alice"), QStringLiteral("closed"));
    // The row is closed before its insert notification is handled, so when the batch is read the
    // closed row is skipped. Only "open" is pushed, and the mark still reaches it.
    f.run(QStringLiteral("UPDATE CHAT SET CHAT_DATACLOSE = 'now' WHERE CHAT_NP = ?"), {closed});
    const int open = f.toGroup(QStringLiteral("alice"), QStringLiteral("open"));
    QTRY_COMPARE(alice.pushed().size(), 1);
    QCOMPARE(alice.pushedTexts(), QStringList{message(QStringLiteral("open"))});
    QCOMPARE(f.mark(), open);

    // A closed row at the end holds back nothing either.
    const int closedLast = f.toGroup(QStringLiteral("alice"), QStringLiteral("closed too"));
    f.run(QStringLiteral("UPDATE CHAT SET CHAT_DATACLOSE = 'now' WHERE CHAT_NP = ?"), {closedLast});
    const int next = f.toGroup(QStringLiteral("alice"), QStringLiteral("next"));
    QTRY_COMPARE(alice.pushed().size(), 2);
    QCOMPARE(alice.pushedTexts().last(), message(QStringLiteral("next")));
    QCOMPARE(f.mark(), next);
}

// Deleting the newest row moves the mark back, so a reused number is pushed again. Deleting an
// older row leaves the mark where it is.
void TestEventPush::deletedNewestNumberIsPushedAgain()
{
    PushFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);

    f.toGroup(QStringLiteral("alice"), QStringLiteral("first"));
    const int newest = f.toGroup(QStringLiteral("alice"), QStringLiteral("second"));
    QTRY_COMPARE(alice.pushed().size(), 2);
    QCOMPARE(f.mark(), newest);

    f.run(QStringLiteral("DELETE FROM CHAT WHERE CHAT_NP = ?"), {newest});
    // Example: rows 1 and 2 are pushed and the mark is 2. Deleting row 2 drops the mark to 1, and
    // the next insert takes number 2 again and arrives as the third push.
    QTRY_COMPARE(f.mark(), newest - 1);
    QCOMPARE(f.toGroup(QStringLiteral("alice"), QStringLiteral("reused")), newest);
    QTRY_COMPARE(alice.pushed().size(), 3);
    QCOMPARE(alice.pushedTexts().last(), message(QStringLiteral("reused")));
    QCOMPARE(f.mark(), newest);

    // Deleting an older row leaves the mark.
    f.run(QStringLiteral("DELETE FROM CHAT WHERE CHAT_NP = 1"));
    const int later = f.toGroup(QStringLiteral("alice"), QStringLiteral("later"));
    QTRY_COMPARE(alice.pushed().size(), 4);
    QCOMPARE(alice.pushedTexts().last(), message(QStringLiteral("later")));
    QCOMPARE(f.mark(), later);
}

// While stopped, notifications still arrive and emit messagesChanged but leave the mark at 0. On
// start the mark becomes the newest existing row, so earlier rows are listed but never pushed.
void TestEventPush::rowsWrittenWhileStoppedAreNeverPushed()
{
    PushFixture f(false);
    QSignalSpy messages(&f.phone.push, &EventPush::messagesChanged);
    f.toGroup(QStringLiteral("alice"), QStringLiteral("while stopped"));
    f.console(kAlice, QStringLiteral("alice"), message(QStringLiteral("by address while stopped")));
    // Their notifications come, and change nothing while the server is stopped.
    QTRY_VERIFY(messages.count() > 0);
    QCOMPARE(f.mark(), 0);
    // Written just before the start; its notification comes after it.
    const int beforeStart = f.toGroup(QStringLiteral("alice"), QStringLiteral("just before"));
    QVERIFY(f.start());
    // The row written just before the start counts as already handled, even though its
    // notification arrives after the start.
    QCOMPARE(f.mark(), beforeStart);

    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    const int after = f.toGroup(QStringLiteral("alice"), QStringLiteral("after the start"));
    QTRY_COMPARE(alice.pushed().size(), 1);
    QCOMPARE(alice.pushedTexts(), QStringList{message(QStringLiteral("after the start"))});
    QCOMPARE(f.mark(), after);
    // They are listed, though.
    QVERIFY(alice.ask(QStringLiteral("<GetListGrupaMSG>")).endsWith(QLatin1String("<KilGrupaMSG>3</KilGrupaMSG>")));
}

void TestEventPush::pictureOnlyFromTheOperator_data()
{
    QTest::addColumn<bool>("fromOperator");
    QTest::newRow("the operator's message") << true;
    QTest::newRow("a phone's message") << false;
}

// Picture markup becomes a picture message only when the operator writes it. From a phone, the
// markup is pushed as encoded text with the path still in it.
void TestEventPush::pictureOnlyFromTheOperator()
{
    QFETCH(bool, fromOperator);

    PushFixture f;
    QVERIFY(f.started);
    const QString path = f.home.file(QStringLiteral("picture.bmp"));
    // The source is a 64 by 48 BMP, while the pushed JPEG arrives at 100 by 75. So the picture is
    // re-encoded and resized before sending, not passed through as is.
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(path, "BMP"));
    MessagingPhone alice1 = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone alice2 = f.client(kAlice2, QStringLiteral("al"));
    QVERIFY(alice1 && alice2);

    const QString markup =
        QStringLiteral("<MsgIMG><Text>Фото</Text><Path>") + path + QStringLiteral("</Path></MsgIMG>");
    if (fromOperator)
        f.console(QStringLiteral("ALL"), QStringLiteral("alice"), markup);
    else
        alice1.send(QStringLiteral("<CreateMsgForCLIENT>") + markup +
                    QStringLiteral("</CreateMsgForCLIENT><ClientIP>ALL</ClientIP>"));
    QTRY_COMPARE(alice2.pushed().size(), 1);
    const phone::Reply reply = alice2.pushed().first();
    if (fromOperator) {
        QCOMPARE(reply.kind, phone::Reply::Kind::PictureMessage);
        QCOMPARE(reply.field(QStringLiteral("Text")), QStringLiteral("Фото"));
        QImage received;
        QVERIFY(received.loadFromData(reply.picture, "JPEG"));
        QCOMPARE(received.size(), QSize(100, 75));
    } else {
        // The phone's text goes out as text: no file is read.
        QCOMPARE(reply.kind, phone::Reply::Kind::Encoded);
        QCOMPARE(reply.text, f.chatText(1));
        QVERIFY(reply.text.contains(path));
        QVERIFY(reply.picture.isEmpty());
    }
}

// The mobile administrator's picture message reaches the phone only when
// its picture lies in IMG/ once links and ".." are resolved; any other is
// not written, and the report names the path.
void TestEventPush::administratorPicturesComeFromImg_data()
{
    QTest::addColumn<QString>("path");  // "HOME/" stands for the program folder
    QTest::addColumn<bool>("sent");
    QTest::newRow("a picture in IMG") << "HOME/IMG/shop.bmp" << true;
    QTest::newRow("in a folder of IMG") << "HOME/IMG/sub/shop.bmp" << true;
    // secret.bmp is made owner-only and linked into IMG as link.bmp. The link row therefore checks
    // that links are resolved before the IMG test is made.
    QTest::newRow("a private file outside") << "HOME/secret.bmp" << false;
    QTest::newRow("out of IMG through ..") << "HOME/IMG/../secret.bmp" << false;
    QTest::newRow("a link in IMG to a file outside") << "HOME/IMG/link.bmp" << false;
    QTest::newRow("a folder beside IMG") << "HOME/IMG2/shop.bmp" << false;
    QTest::newRow("missing in IMG") << "HOME/IMG/none.bmp" << false;
    QTest::newRow("IMG itself") << "HOME/IMG" << false;
    QTest::newRow("empty") << "" << false;
}

// An administrator phone at dave's address sends a picture message to alice. Allowed paths arrive
// as a 100 by 75 JPEG. Refused ones are reported with their path, add no CHAT row, and leave the
// next plain message working.
void TestEventPush::administratorPicturesComeFromImg()
{
    QFETCH(QString, path);
    QFETCH(bool, sent);
    PushFixture f;
    QVERIFY(f.started);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(QDir().mkpath(f.home.file(QStringLiteral("IMG/sub"))));
    QVERIFY(QDir().mkpath(f.home.file(QStringLiteral("IMG2"))));
    for (const char* name : {"IMG/shop.bmp", "IMG/sub/shop.bmp", "IMG2/shop.bmp", "secret.bmp"})
        QVERIFY(image.save(f.home.file(QLatin1String(name)), "BMP"));
    QVERIFY(QFile::setPermissions(f.home.file(QStringLiteral("secret.bmp")), QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(f.home.file(QStringLiteral("secret.bmp")), f.home.file(QStringLiteral("IMG/link.bmp"))));
    // HOME/ is replaced by the folder path so the server receives a full path. The empty row stays
    // empty.
    path.replace(QStringLiteral("HOME/"), f.home.path());

    auto admin = f.adminPhone(kDave);
    QVERIFY(admin);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    // The count is taken after both logins, so a refused message can be shown to add no CHAT row.
    const int rowsBefore = f.count(QStringLiteral("CHAT"));
    admin->send(QStringLiteral("<CreateMsgForCLIENT><MsgIMG><Text>Фото</Text><Path>") + path +
                QStringLiteral("</Path></MsgIMG></CreateMsgForCLIENT><ClientIP>") + kAlice +
                QStringLiteral("</ClientIP>"));
    if (sent) {
        QTRY_COMPARE(alice.pushed().size(), 1);
        const phone::Reply reply = alice.pushed().first();
        QCOMPARE(reply.kind, phone::Reply::Kind::PictureMessage);
        QImage received;
        QVERIFY(received.loadFromData(reply.picture, "JPEG"));
        QCOMPARE(received.size(), QSize(100, 75));
        return;
    }
    const QString refused = QStringLiteral("] 127.0.0.5 A picture message refused: its picture must be a file in the "
                                           "IMG folder [") + path + QLatin1Char(']');
    QTRY_VERIFY(f.reported(refused));
    QCOMPARE(f.count(QStringLiteral("CHAT")), rowsBefore);
    // The administrator's next message is written and delivered as usual.
    admin->send(QStringLiteral("<CreateMsgForCLIENT>plain</CreateMsgForCLIENT><ClientIP>") + kAlice +
                QStringLiteral("</ClientIP>"));
    QTRY_COMPARE(alice.pushed().size(), 1);
    QCOMPARE(alice.pushed().first().kind, phone::Reply::Kind::Encoded);
    QCOMPARE(f.count(QStringLiteral("CHAT")), rowsBefore + 1);
}

// A missing picture still sends the message with a null picture field. The total outgoing traffic
// and the session's outgoing traffic grow by different amounts for that field.
void TestEventPush::missingPictureCounts()
{
    PushFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    // Waiting for the connection row makes sure the login's own events are done, so the counters
    // read next exclude them.
    QTRY_COMPARE(f.data.TABLE_ACTIVCONNECT.recordCount(), 1);  // the login's events are handled

    const SessionServer& server = f.phone.server;
    // FindSlot finds alice's session by address, and its TrafficOut counts only bytes sent to that
    // session.
    const int slot = server.FindSlot(kAlice);
    const qint32 totalBefore = server.totalOut();
    const qint32 sessionBefore = server.slotTable()[slot].TrafficOut;
    f.console(QStringLiteral("ALL"), QStringLiteral("alice"),
              QStringLiteral("<MsgIMG><Text>cap</Text><Path>") + f.home.file(QStringLiteral("missing.jpg")) +
                  QStringLiteral("</Path></MsgIMG>"));
    QTRY_COMPARE(alice.pushed().size(), 1);
    QCOMPARE(alice.pushed().first().wire, QByteArray("<MsgIMG><Text>Y2Fw</Text><IMG>null</IMG></MsgIMG>"));
    // The caption counts as an encoded text ("Y2Fw" and the end mark), the
    // picture field 4 + 30 in the total and 4 + 100 for the session.
    QCOMPARE(server.totalOut() - totalBefore, 5 + 34);
    QCOMPARE(server.slotTable()[slot].TrafficOut - sessionBefore, 5 + 104);
}

// A picture width setting that is not a number gives the same result as a missing file: the
// caption with a null picture.
void TestEventPush::pictureSizeThatIsNoNumberSendsNoPicture()
{
    PushFixture f;
    QVERIFY(f.started);
    const QString path = f.home.file(QStringLiteral("picture.bmp"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QVERIFY(image.save(path, "BMP"));
    f.state.settings.risWidthText = QStringLiteral("abc");
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);

    f.console(QStringLiteral("ALL"), QStringLiteral("alice"),
              QStringLiteral("<MsgIMG><Text>cap</Text><Path>") + path + QStringLiteral("</Path></MsgIMG>"));
    QTRY_COMPARE(alice.pushed().size(), 1);
    QCOMPARE(alice.pushed().first().wire, QByteArray("<MsgIMG><Text>Y2Fw</Text><IMG>null</IMG></MsgIMG>"));
}

void TestEventPush::failingStatementKeepsTheMark()
{
    // Records any dialog the server would show, so the test can prove a failed event shows none.
    ScriptedDialogs dialogs;
    PushFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);

    // With a column the delivery statement names renamed, it fails.
    f.run(QStringLiteral("ALTER TABLE CHAT ALTER COLUMN CHAT_DATACLOSE TO CHAT_CLOSED"));
    const int first = f.toGroup(QStringLiteral("alice"), QStringLiteral("first"));
    QTRY_VERIFY(f.reported(QStringLiteral("] Database event [EV_InsertCHAT] failed: ")));
    QVERIFY(f.reported(QStringLiteral("CHAT_DATACLOSE")));
    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(f.mark(), 0);
    QVERIFY(alice.pushed().isEmpty());

    // The next message brings the whole batch.
    f.run(QStringLiteral("ALTER TABLE CHAT ALTER COLUMN CHAT_CLOSED TO CHAT_DATACLOSE"));
    // Because the mark stayed at 0, the next successful event reads every row past it and delivers
    // the failed row together with the new one.
    const int second = f.toGroup(QStringLiteral("alice"), QStringLiteral("second"));
    QTRY_COMPARE(alice.pushed().size(), 2);
    QCOMPARE(alice.pushedTexts(), (QStringList{message(QStringLiteral("first")), message(QStringLiteral("second"))}));
    QCOMPARE(f.mark(), second);
    QVERIFY(second > first);
}

void TestEventPush::bothEventsOfOneInsertInEitherOrder_data()
{
    QTest::addColumn<QStringList>("order");
    QTest::newRow("insert first") << QStringList{QStringLiteral("EV_InsertCHAT"), QStringLiteral("EV_DeleteCHAT")};
    QTest::newRow("delete first") << QStringList{QStringLiteral("EV_DeleteCHAT"), QStringLiteral("EV_InsertCHAT")};
}

// Calling HandleDatabaseEvent directly for both events of one insert, in either order, pushes the
// row once and moves the mark to it. The listener's later notifications then find nothing past the
// mark.
void TestEventPush::bothEventsOfOneInsertInEitherOrder()
{
    QFETCH(QStringList, order);

    PushFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);

    const int number = f.toGroup(QStringLiteral("alice"), QStringLiteral("once"));
    // Handled here before the listener's own notifications arrive.
    for (const QString& name : order)
        f.phone.push.HandleDatabaseEvent(name);
    QCOMPARE(f.mark(), number);
    QTRY_COMPARE(alice.pushed().size(), 1);

    // The listener's notifications of the same commit add nothing.
    const int next = f.toGroup(QStringLiteral("alice"), QStringLiteral("next"));
    QTRY_COMPARE(alice.pushed().size(), 2);
    QCOMPARE(alice.pushedTexts(), (QStringList{message(QStringLiteral("once")), message(QStringLiteral("next"))}));
    QCOMPARE(f.mark(), next);
}

// Each console view follows its own table's events. A comment changes only the journal, a message
// and its closing change the messages, and connection rows follow logins, logouts and direct
// inserts.
void TestEventPush::viewsFollowTheirTables()
{
    PushFixture f;
    QVERIFY(f.started);
    QSignalSpy journal(&f.phone.push, &EventPush::journalChanged);
    QSignalSpy messages(&f.phone.push, &EventPush::messagesChanged);

    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    QTRY_COMPARE(f.data.TABLE_ACTIVCONNECT.recordCount(), 1);
    QCOMPARE(f.data.TABLE_ACTIVCONNECT.text(QStringLiteral("AC_IP")), kAlice);

    alice.send(QStringLiteral("<CreateCommentMsg>nice</CreateCommentMsg><Poz>1</Poz>"));
    QTRY_VERIFY(journal.count() > 0);
    // The journal signal has already arrived here, so a zero count shows the comment did not touch
    // the messages view.
    QCOMPARE(messages.count(), 0);
    alice.send(QStringLiteral("<CreateMsgForADMIN>hi</CreateMsgForADMIN>"));
    QTRY_VERIFY(messages.count() > 0);
    const int afterInsert = messages.count();
    // Closing message 1 updates its CHAT row, which must emit messagesChanged again beyond the
    // insert's count.
    QCOMPARE(alice.ask(QStringLiteral("<CloseDataMSG>1</CloseDataMSG>")), QStringLiteral("<CloseDataMSG_Ok>"));
    QTRY_VERIFY(messages.count() > afterInsert);

    alice.client().disconnectFromServer();
    QTRY_COMPARE(f.data.TABLE_ACTIVCONNECT.recordCount(), 0);

    // The connections view follows its table with the server stopped too.
    f.phone.control.stop(ServerControl::Confirm::Skip);
    f.run(QStringLiteral("INSERT INTO ACTIVCONNECT (AC_NUMBER, AC_IP, AC_NAMECLIENT) VALUES (1, '10.0.0.7', 'bob')"));
    QTRY_COMPARE(f.data.TABLE_ACTIVCONNECT.recordCount(), 1);
}

QTEST_MAIN(TestEventPush)
#include "test_eventpush.moc"
