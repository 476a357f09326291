// Phone messages and comments over real loopback sockets and a real
// database: the rows the commands write, the list and data replies, closing,
// comments, the cuts of long texts, awkward input and the exit message.
#include "Codec.h"
#include "MessagingPhone.h"
#include "ScriptedDialogs.h"
#include "ServerFixture.h"

#include "platform/Tags.h"
#include "server/ChatWriter.h"
#include "server/Messaging.h"

#include <algorithm>

using namespace pelmora;
using namespace pelmora::test;

namespace {

const QString kAlice = QStringLiteral("127.0.0.2");
const QString kBob = QStringLiteral("127.0.0.3");
const QString kGuest = QStringLiteral("127.0.0.4");
const QString kAdmin = QStringLiteral("127.0.0.5");
const QString kDave = QStringLiteral("127.0.0.6");

// Sets the language of the program's texts for one scope.
class LanguageScope {
public:
    // Saves LC_ALL before setting it, so the destructor can put back whatever the previous scope
    // had. The language therefore applies only to what the server writes while the scope lives,
    // such as the notice text and the report line.
    explicit LanguageScope(const QByteArray& locale) : old_(qgetenv("LC_ALL")) { qputenv("LC_ALL", locale); }
    ~LanguageScope() { qputenv("LC_ALL", old_); }

private:
    // The LC_ALL value seen at construction, written back on destruction.
    QByteArray old_;
};

// One CHAT row as chat() reads it.
struct ChatRow {
    int number = 0;
    QString name, ip, forClient, text;
    // Kept as a QVariant so a null CHAT_DATACLOSE, meaning the message is open, stays distinct
    // from a stored date-time string.
    QVariant closed;
};

// A started server with the accounts alice, bob and dave (password "pw",
// logins "al", "bo", "da"); alice may browse TABLEMAIN.
class MessagingFixture : public ServerFixture {
public:
    // alice's extra parameter, <DT>TABLEMAIN</DT>, is what lets her open TABLEMAIN in comments().
    // Every client is added before start(), so the server has them when it starts.
    MessagingFixture()
    {
        addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"),
                  QStringLiteral("<DT>TABLEMAIN</DT>\r\n"));
        addClient(QStringLiteral("bob"), QStringLiteral("bo"), QStringLiteral("pw"));
        addClient(QStringLiteral("dave"), QStringLiteral("da"), QStringLiteral("pw"));
        // Stored rather than checked because a constructor cannot QVERIFY; each test checks
        // started first.
        started = start();
    }

    // Logins differ from the account names ("al" for alice), and every account shares the password
    // "pw".
    MessagingPhone client(const QString& address, const QString& login)
    {
        return MessagingPhone(clientPhone(address, login, QStringLiteral("pw")));
    }

    // Ordered by CHAT_NP, so the last element is the highest-numbered message.
    QVector<ChatRow> chat()
    {
        const fb::ResultTable rows = run(QStringLiteral(
            "SELECT CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT, CHAT_DATACLOSE FROM CHAT "
            "ORDER BY CHAT_NP"));
        QVector<ChatRow> result;
        for (const auto& row : rows.rows)
            result << ChatRow{row[0].toInt(), row[1].toString(), row[2].toString(), row[3].toString(),
                              row[4].toString(), row[5]};
        return result;
    }
    // On an empty CHAT this gives a default row: number 0, empty strings and a null closed.
    ChatRow lastChat()
    {
        const QVector<ChatRow> rows = chat();
        return rows.isEmpty() ? ChatRow{} : rows.last();
    }
    // Adds a CHAT row as the messages console does.
    void console(const QString& name, const QString& ip, const QString& forClient, const QString& text)
    {
        // Goes through AppendChatMessage on the RIZNE runner. The tests show that rows added this
        // way are pushed to phones just like rows the phones write.
        AppendChatMessage(data.RIZNE, name, ip, forClient, text);
    }
    // True when that message's CHAT_DATACLOSE is not null, which is how the close commands mark a
    // message.
    bool closed(int number)
    {
        return !scalar(QStringLiteral("SELECT CHAT_DATACLOSE FROM CHAT WHERE CHAT_NP = ?"), {number}).isNull();
    }

    // Result of start() in the constructor.
    bool started = false;
};

// The date-time a stored message begins with: "<Msg>[" moment "]".
QString momentOf(const QString& text)
{
    // Takes the text between "<Msg>[" and the first "]" after it. That is the moment the server
    // stamped, which the tests reuse to build the exact text they expect.
    return ExtractTag(text, u"<Msg>[", u"]");
}

// The stored markups, written out as the protocol gives them.
QString toOperatorText(const QString& moment, const QString& text)
{
    // The stored form of a message to the operator: the moment, then the text, with no sender
    // elements.
    return QStringLiteral("<Msg>[") + moment + QStringLiteral("]<Text>") + text + QStringLiteral("</Text></Msg>");
}
// The stored form of a message alice sends to a phone or to the group. The sender's address and
// name sit between the moment and the text.
QString fromAliceText(const QString& moment, const QString& text)
{
    return QStringLiteral("<Msg>[") + moment +
        QStringLiteral("]<SenderIP>127.0.0.2</SenderIP><SenderName>alice</SenderName><Text>") + text +
        QStringLiteral("</Text></Msg>");
}

// The receiver goes into ClientIP. "ALL" addresses the group, and an empty receiver covers a free
// slot's empty address.
QString clientMarkup(const QString& body, const QString& receiver)
{
    return QStringLiteral("<CreateMsgForCLIENT>") + body + QStringLiteral("</CreateMsgForCLIENT><ClientIP>") +
        receiver + QStringLiteral("</ClientIP>");
}

}  // namespace

// Each test builds its own MessagingFixture, so numbering in CHAT and ZHURNAL starts afresh per
// test and per data row.
class TestMessaging : public QObject {
    Q_OBJECT

private slots:
    void messageToTheOperator();
    void messageToOnePhone_data();
    void messageToOnePhone();
    void notFoundNoticeInBothLanguages_data();
    void notFoundNoticeInBothLanguages();
    void personalListExample();
    void groupList();
    void messageData_data();
    void messageData();
    void numberThatIsNoNumber_data();
    void numberThatIsNoNumber();
    void closeOne_data();
    void closeOne();
    void closeSeveral_data();
    void closeSeveral();
    void storedTextIsCut_data();
    void storedTextIsCut();
    void awkwardTexts_data();
    void awkwardTexts();
    void oversizedMessage();
    void comments_data();
    void comments();
    void refusedCommentLeavesNoRow();
    void datedExitMessage();
    void reportLines_data();
    void reportLines();
};

void TestMessaging::messageToTheOperator()
{
    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);

    alice.send(QStringLiteral("<CreateMsgForADMIN>Need help</CreateMsgForADMIN>"));
    // Listed as an outgoing personal message; the list also waits for the row.
    QCOMPARE(alice.ask(QStringLiteral("<GetListPersonalMSG>")),
             QStringLiteral("<InOut#1>OUT</InOut1><N#1>1</N1><TextPMSG#1>1. Need help</TextPMSG1>"
                            "<KilPersonalMSG>1</KilPersonalMSG>"));
    // Read only after the list answer, because that answer arrives once the row exists.
    const ChatRow row = f.lastChat();
    QCOMPARE(row.name, QStringLiteral("alice"));
    QCOMPARE(row.ip, kAlice);
    QCOMPARE(row.forClient, QStringLiteral("ADMIN"));
    // The moment must parse as a date-time; the line after it checks every other character of the
    // stored text exactly.
    QVERIFY2(datetime::parseDateTime(momentOf(row.text)).has_value(), qPrintable(row.text));
    QCOMPARE(row.text, QStringLiteral("<Msg>[") + momentOf(row.text) + QStringLiteral("]<Text>Need help</Text></Msg>"));
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.2 Creating a client [alice] message to the administrator")));
}

// Each data row gives the receiver alice names, the CHAT_IP and CHAT_FORCLIENT the row should get,
// and whether the text is replaced by the not-found notice. For example, naming the
// administrator's address yields a row with alice's own address and name, the notice as its text,
// and the push going back to alice.
void TestMessaging::messageToOnePhone_data()
{
    QTest::addColumn<QString>("receiver");
    QTest::addColumn<QString>("rowIp");
    QTest::addColumn<QString>("rowFor");
    QTest::addColumn<bool>("notice");
    QTest::addColumn<QString>("reader");  // the phone the row is pushed to

    QTest::newRow("a client") << kBob << kBob << "bob" << false << "bob";
    // A phone that has not logged in gets a row with its address and an empty CHAT_FORCLIENT, and
    // it still receives the push.
    QTest::newRow("a phone not logged in") << kGuest << kGuest << "" << false << "guest";
    QTest::newRow("only the administrator") << kAdmin << kAlice << "alice" << true << "alice";
    QTest::newRow("nobody") << QStringLiteral("127.0.0.9") << kAlice << "alice" << true << "alice";
    QTest::newRow("a free slot's empty address") << QString() << kAlice << "alice" << true << "alice";
}

void TestMessaging::messageToOnePhone()
{
    QFETCH(QString, receiver);
    QFETCH(QString, rowIp);
    QFETCH(QString, rowFor);
    QFETCH(bool, notice);
    QFETCH(QString, reader);

    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone bob = f.client(kBob, QStringLiteral("bo"));
    MessagingPhone guest(f.connectPhone(kGuest));
    MessagingPhone admin(f.adminPhone(kAdmin));
    QVERIFY(alice && bob && guest && admin);
    // The administrator is left out of the map because it receives the console's marker message
    // later, which the final loop would otherwise count.
    QMap<QString, MessagingPhone*> phones{{"alice", &alice}, {"bob", &bob}, {"guest", &guest}};

    alice.send(clientMarkup(QStringLiteral("Hello"), receiver));
    // Waits until exactly the expected phone has one push; the other phones are checked after the
    // marker.
    QTRY_COMPARE(phones[reader]->pushed().size(), 1);

    const ChatRow row = f.lastChat();
    QCOMPARE(row.name, QStringLiteral("alice"));
    QCOMPARE(row.ip, rowIp);
    QCOMPARE(row.forClient, rowFor);
    const QString moment = momentOf(row.text);
    QCOMPARE(row.text,
             QStringLiteral("<Msg>[") + moment +
                 (notice ? QStringLiteral("]<SenderIP>127.0.0.2</SenderIP><SenderName>alice</SenderName><Text>Client "
                                          "with the specified IP is not found, maybe hes not in touch</Text></Msg>")
                         : QStringLiteral("]<SenderIP>127.0.0.2</SenderIP><SenderName>alice</SenderName>"
                                          "<Text>Hello</Text></Msg>")));
    QCOMPARE(phones[reader]->pushedTexts(), QStringList{row.text});
    // The report line names the receiver exactly as sent, so in the free-slot row the brackets are
    // empty.
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.2 Creating a client [alice] messages to the client with the IP [") +
                       receiver + QLatin1Char(']')));

    // Nobody else received it: a message for every phone arrives first.
    f.console(QStringLiteral("ADMIN"), kAdmin, QStringLiteral("x"), QStringLiteral("<Msg><Text>mark</Text></Msg>"));
    QTRY_COMPARE(admin.pushed().size(), 1);
    QCOMPARE(admin.pushedTexts(), QStringList{QStringLiteral("<Msg><Text>mark</Text></Msg>")});
    // The reader must hold its one push and every other phone none.
    for (auto it = phones.cbegin(); it != phones.cend(); ++it)
        QCOMPARE(it.value()->pushed().size(), it.key() == reader ? 1 : 0);
}

// The expected tail is compared from just after SenderIP. In the Russian row it holds no
// SenderName element, only the notice text.
void TestMessaging::notFoundNoticeInBothLanguages_data()
{
    QTest::addColumn<QByteArray>("locale");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QString>("line");

    QTest::newRow("English")
        << QByteArray("en_GB.UTF-8")
        << QStringLiteral("<SenderName>alice</SenderName><Text>Client with the specified IP is not found, maybe hes "
                          "not in touch</Text></Msg>")
        << QStringLiteral("] 127.0.0.2 Creating a client [alice] messages to the client with the IP [10.0.0.1]");
    QTest::newRow("Russian")
        << QByteArray("ru_RU.UTF-8")
        << QStringLiteral("<Text>Клиент с указанным IP не найден, возможно он не на связи</Text></Msg>")
        << QStringLiteral("] 127.0.0.2 Создание клиентом [alice] сообщения для клиента с IP [10.0.0.1]");
}

void TestMessaging::notFoundNoticeInBothLanguages()
{
    QFETCH(QByteArray, locale);
    QFETCH(QString, tail);
    QFETCH(QString, line);

    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    {
        // The scope covers only the send and the wait for the push. The notice and the report line
        // are written in that locale, while the checks after the block run under the restored one.
        LanguageScope language(locale);
        alice.send(clientMarkup(QStringLiteral("Hello"), QStringLiteral("10.0.0.1")));
        QTRY_COMPARE(alice.pushed().size(), 1);
    }
    const QString text = f.lastChat().text;
    QCOMPARE(text, QStringLiteral("<Msg>[") + momentOf(text) + QStringLiteral("]<SenderIP>127.0.0.2</SenderIP>") + tail);
    QCOMPARE(alice.pushedTexts(), QStringList{text});
    QVERIFY(f.reported(line));
}

// The next number follows the highest CHAT_NP. With rows 1 to 6 already present, alice's message
// becomes 7. In the list, N carries that number, while TextPMSG is prefixed with the entry's
// position, giving "1. Hi".
void TestMessaging::personalListExample()
{
    MessagingFixture f;
    QVERIFY(f.started);
    QCOMPARE(f.count(QStringLiteral("CHAT")), 0);
    // Six closed messages before, so the new one is number 7.
    for (int n = 1; n <= 6; ++n)
        f.run(QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT, "
                             "CHAT_DATACLOSE) VALUES (?, 'bob', ?, 'bob', '<Msg><Text>old</Text></Msg>', 'closed')"),
              {n, kBob});
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone bob = f.client(kBob, QStringLiteral("bo"));
    MessagingPhone dave = f.client(kDave, QStringLiteral("da"));
    // bob sees the message as IN, alice as OUT, and dave, who neither sent nor received it, gets
    // <CleanPersonalMSG> instead of a list.
    QVERIFY(alice && bob && dave);

    alice.send(clientMarkup(QStringLiteral("Hi"), kBob));
    QTRY_COMPARE(bob.pushed().size(), 1);
    QCOMPARE(bob.ask(QStringLiteral("<GetListPersonalMSG>")),
             QStringLiteral("<InOut#1>IN</InOut1><N#1>7</N1><TextPMSG#1>1. Hi</TextPMSG1><KilPersonalMSG>1</KilPersonalMSG>"));
    QCOMPARE(alice.ask(QStringLiteral("<GetListPersonalMSG>")),
             QStringLiteral("<InOut#1>OUT</InOut1><N#1>7</N1><TextPMSG#1>1. Hi</TextPMSG1><KilPersonalMSG>1</KilPersonalMSG>"));
    QCOMPARE(dave.ask(QStringLiteral("<GetListPersonalMSG>")), QStringLiteral("<CleanPersonalMSG>"));

    // Newest first; the operator's messages (number 8) are not personal ones.
    f.console(QStringLiteral("ADMIN"), kAlice, QStringLiteral("alice"), QStringLiteral("<Msg><Text>op</Text></Msg>"));
    // The console row above takes number 8 and this one 9. The list shows 9 and then 7, and its
    // count element says 2.
    alice.send(QStringLiteral("<CreateMsgForADMIN>Help</CreateMsgForADMIN>"));
    QCOMPARE(alice.ask(QStringLiteral("<GetListPersonalMSG>")),
             QStringLiteral("<InOut#1>OUT</InOut1><N#1>9</N1><TextPMSG#1>1. Help</TextPMSG1>"
                            "<InOut#2>OUT</InOut2><N#2>7</N2><TextPMSG#2>2. Hi</TextPMSG2>"
                            "<KilPersonalMSG>2</KilPersonalMSG>"));
}

// alice's group message to ALL becomes number 1 (OUT), and the console's row for ALL addressed to
// alice becomes number 2 (IN). Both are listed newest first. bob's group list comes back empty.
void TestMessaging::groupList()
{
    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone bob = f.client(kBob, QStringLiteral("bo"));
    QVERIFY(alice && bob);

    alice.send(clientMarkup(QStringLiteral("mine"), QStringLiteral("ALL")));
    QTRY_COMPARE(alice.pushed().size(), 1);
    f.console(QStringLiteral("ADMIN"), QStringLiteral("ALL"), QStringLiteral("alice"),
              QStringLiteral("<Msg><Text>hello all</Text></Msg>"));
    QTRY_COMPARE(alice.pushed().size(), 2);

    QCOMPARE(alice.ask(QStringLiteral("<GetListGrupaMSG>")),
             QStringLiteral("<InOut#1>IN</InOut1><N#1>2</N1><TextPMSG#1>1. hello all</TextPMSG1>"
                            "<InOut#2>OUT</InOut2><N#2>1</N2><TextPMSG#2>2. mine</TextPMSG2>"
                            "<KilGrupaMSG>2</KilGrupaMSG>"));
    QCOMPARE(bob.ask(QStringLiteral("<GetListGrupaMSG>")), QStringLiteral("<CleanGrupaMSG>"));

    // Closing both with the numbers as the list gave them empties it.
    QCOMPARE(alice.ask(QStringLiteral("<CloseDataGroupMSG><KilPersonalMSG>2</KilPersonalMSG>"
                                      "<N#1>2</N1><N#2>1</N2></CloseDataGroupMSG>")),
             QStringLiteral("<CloseDataGroupMSG_Ok>"));
    QCOMPARE(alice.ask(QStringLiteral("<GetListGrupaMSG>")), QStringLiteral("<CleanGrupaMSG>"));
}

// The data reply joins the number, sender, receiver and text with " ### ". For a number that does
// not exist, or a message of another account, every field is empty rather than an error being
// returned.
void TestMessaging::messageData_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("reply");

    const QString full = QStringLiteral("N 1 ### From/От alice ### For/Для bob ### Text: Hi");
    const QString empty = QStringLiteral("N  ### From/От  ### For/Для  ### Text: ");
    QTest::newRow("the receiver") << "bob" << "1" << full;
    QTest::newRow("the sender") << "alice" << "1" << full;
    QTest::newRow("the administrator") << "admin" << "1" << full;
    QTest::newRow("a number that does not exist") << "bob" << "99" << empty;
    QTest::newRow("a phone of another account") << "dave" << "1" << empty;
}

void TestMessaging::messageData()
{
    QFETCH(QString, reader);
    QFETCH(QString, number);
    QFETCH(QString, reply);

    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone bob = f.client(kBob, QStringLiteral("bo"));
    MessagingPhone dave = f.client(kDave, QStringLiteral("da"));
    MessagingPhone admin(f.adminPhone(kAdmin));
    QVERIFY(alice && bob && dave && admin);
    QMap<QString, MessagingPhone*> phones{{"alice", &alice}, {"bob", &bob}, {"dave", &dave}, {"admin", &admin}};

    alice.send(clientMarkup(QStringLiteral("Hi"), kBob));
    QTRY_COMPARE(bob.pushed().size(), 1);
    QCOMPARE(phones[reader]->ask(QStringLiteral("<GetDataMSG>") + number + QStringLiteral("</GetDataMSG>")), reply);
}

// Each value fails conversion to a 32-bit integer: letters, a fraction, a value past the 32-bit
// range, an SQL fragment, or nothing at all.
void TestMessaging::numberThatIsNoNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::newRow("letters") << "x";
    QTest::newRow("a fraction") << "1.5";
    QTest::newRow("past 32 bits") << "99999999999";
    QTest::newRow("SQL") << "1) OR (1=1";
    QTest::newRow("empty") << "";
}

void TestMessaging::numberThatIsNoNumber()
{
    QFETCH(QString, number);

    // ScriptedDialogs records any dialog the server would show, so the test can prove that none
    // appeared.
    ScriptedDialogs dialogs;
    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    alice.send(QStringLiteral("<GetDataMSG>") + number + QStringLiteral("</GetDataMSG>"));
    // A report line, never a box.
    QTRY_COMPARE(f.failures(kAlice),
                 QStringList{QLatin1Char('\'') + number + QStringLiteral("' is not a valid integer value")});
    QVERIFY(dialogs.messages.isEmpty());
    // No reply; the session goes on.
    QCOMPARE(alice.ask(QStringLiteral("<GetListGrupaMSG>")), QStringLiteral("<CleanGrupaMSG>"));
    // ask() consumed its own reply, so an empty queue means the failed GetDataMSG answered nothing
    // at all.
    QVERIFY(alice.answers().isEmpty());
    // The request's report line is not written when the number is refused.
    QVERIFY(!f.reported(QStringLiteral("Inquiry the client of the data of the chosen message")));
}

// A phone of another account and a number that does not exist still get <CloseDataMSG_Ok>, but
// nothing closes. Only a number that fails to parse gets <CloseDataMSG_No>.
void TestMessaging::closeOne_data()
{
    QTest::addColumn<QString>("closer");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("closed");

    QTest::newRow("the receiver") << "bob" << "1" << "<CloseDataMSG_Ok>" << true;
    QTest::newRow("the sender") << "alice" << "1" << "<CloseDataMSG_Ok>" << true;
    QTest::newRow("the administrator") << "admin" << "1" << "<CloseDataMSG_Ok>" << true;
    QTest::newRow("a phone of another account") << "dave" << "1" << "<CloseDataMSG_Ok>" << false;
    QTest::newRow("a number that does not exist") << "bob" << "99" << "<CloseDataMSG_Ok>" << false;
    QTest::newRow("not a number") << "bob" << "x" << "<CloseDataMSG_No>" << false;
    // The SQL fragment is refused as a number, and message 1 stays open even though it exists.
    QTest::newRow("SQL in the number") << "dave" << "1) OR (1=1" << "<CloseDataMSG_No>" << false;
}

void TestMessaging::closeOne()
{
    QFETCH(QString, closer);
    QFETCH(QString, number);
    QFETCH(QString, reply);
    QFETCH(bool, closed);

    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone bob = f.client(kBob, QStringLiteral("bo"));
    MessagingPhone dave = f.client(kDave, QStringLiteral("da"));
    MessagingPhone admin(f.adminPhone(kAdmin));
    QVERIFY(alice && bob && dave && admin);
    QMap<QString, MessagingPhone*> phones{{"alice", &alice}, {"bob", &bob}, {"dave", &dave}, {"admin", &admin}};

    alice.send(clientMarkup(QStringLiteral("Hi"), kBob));
    QTRY_COMPARE(bob.pushed().size(), 1);
    QCOMPARE(phones[closer]->ask(QStringLiteral("<CloseDataMSG>") + number + QStringLiteral("</CloseDataMSG>")), reply);
    QCOMPARE(f.closed(1), closed);
    // A closed message gets a parseable date-time in CHAT_DATACLOSE and drops out of the
    // receiver's personal list.
    if (closed) {
        QVERIFY(datetime::parseDateTime(f.lastChat().closed.toString()).has_value());
        QCOMPARE(bob.ask(QStringLiteral("<GetListPersonalMSG>")), QStringLiteral("<CleanPersonalMSG>"));
    }
}

// The count in KilPersonalMSG decides how many N#k entries are closed. With 0 or no count, nothing
// closes but the answer is Ok. With 2, messages 1 and 2 close. With 10000, all three given close
// before a missing fourth entry gives No. A bad second entry stops after closing 1. A count of "x"
// gets no reply, only a failure line.
void TestMessaging::closeSeveral_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("reply");  // empty: no reply
    QTest::addColumn<QList<int>>("closed");
    QTest::addColumn<QString>("shown");  // the operator's message

    const QString three = QStringLiteral("<N#1>1</N1><N#2>2</N2><N#3>3</N3>");
    QTest::newRow("count 0") << QStringLiteral("<KilPersonalMSG>0</KilPersonalMSG>") + three
                             << "<CloseDataGroupMSG_Ok>" << QList<int>{} << "";
    QTest::newRow("no count") << three << "<CloseDataGroupMSG_Ok>" << QList<int>{} << "";
    QTest::newRow("count 2") << QStringLiteral("<KilPersonalMSG>2</KilPersonalMSG>") + three
                             << "<CloseDataGroupMSG_Ok>" << QList<int>{1, 2} << "";
    QTest::newRow("count 10000") << QStringLiteral("<KilPersonalMSG>10000</KilPersonalMSG>") + three
                                 << "<CloseDataGroupMSG_No>" << QList<int>{1, 2, 3} << "";
    QTest::newRow("a number that is no number")
        << QStringLiteral("<KilPersonalMSG>3</KilPersonalMSG><N#1>1</N1><N#2>x</N2><N#3>3</N3>")
        << "<CloseDataGroupMSG_No>" << QList<int>{1} << "";
    QTest::newRow("count x") << QStringLiteral("<KilPersonalMSG>x</KilPersonalMSG>") + three << ""
                             << QList<int>{} << "'x' is not a valid integer value";
}

void TestMessaging::closeSeveral()
{
    QFETCH(QString, request);
    QFETCH(QString, reply);
    QFETCH(QList<int>, closed);
    QFETCH(QString, shown);

    ScriptedDialogs dialogs;
    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    // Three group messages, numbered 1 to 3, each pushed back to alice.
    for (int n = 1; n <= 3; ++n)
        alice.send(clientMarkup(QString::number(n), QStringLiteral("ALL")));
    QTRY_COMPARE(alice.pushed().size(), 3);

    alice.send(QStringLiteral("<CloseDataGroupMSG>") + request + QStringLiteral("</CloseDataGroupMSG>"));
    // An empty expected reply means the command failed before answering: the operator sees the
    // failure, and the three messages stay open.
    if (reply.isEmpty()) {
        QTRY_COMPARE(f.failures(kAlice), QStringList{shown});
        QVERIFY(dialogs.messages.isEmpty());
        // The session goes on.
        QVERIFY(alice.ask(QStringLiteral("<GetListGrupaMSG>")).endsWith(QLatin1String("<KilGrupaMSG>3</KilGrupaMSG>")));
        QVERIFY(alice.answers().isEmpty());
    } else {
        QTRY_COMPARE(alice.answers().size(), 1);
        QCOMPARE(alice.answers().takeFirst(), reply);
        QVERIFY(dialogs.messages.isEmpty());
    }
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(f.closed(n), closed.contains(n));
    // The report line for group closing appears exactly when a reply was sent.
    QVERIFY(f.reported(QStringLiteral("] 127.0.0.2 Inquiry of the client about closing of group of the chosen messages")) ==
            !reply.isEmpty());
}

// longText has 3500 characters, so it is cut. The 990-character row keeps its text whole, yet the
// whole element is over 1000 characters. This shows the limit applies to the text inside the
// element, not to the element.
void TestMessaging::storedTextIsCut_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("toOperator");

    const QString longText = QString(2500, QLatin1Char('a')) + QString(1000, QLatin1Char('b'));
    QTest::newRow("to the operator") << QStringLiteral("<CreateMsgForADMIN>") + longText + QStringLiteral("</CreateMsgForADMIN>")
                                     << longText << true;
    QTest::newRow("to the group") << clientMarkup(longText, QStringLiteral("ALL")) << longText << false;
    QTest::newRow("just over 1000") << clientMarkup(QString(990, QLatin1Char('c')), QStringLiteral("ALL"))
                                    << QString(990, QLatin1Char('c')) << false;
}

void TestMessaging::storedTextIsCut()
{
    QFETCH(QString, request);
    QFETCH(QString, body);
    QFETCH(bool, toOperator);

    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    alice.send(request);
    // Asking for message 1 waits until the row exists; its reply starts "N 1 ".
    QCOMPARE(alice.ask(QStringLiteral("<GetDataMSG>1</GetDataMSG>")).left(4), QStringLiteral("N 1 "));

    const QString text = f.lastChat().text;
    const QString moment = momentOf(text);
    const QString whole = toOperator ? toOperatorText(moment, body) : fromAliceText(moment, body);
    // The text inside the message is cut to 1000 characters; the element
    // keeps its closing tags.
    const QString kept = toOperator ? toOperatorText(moment, body.left(1000)) : fromAliceText(moment, body.left(1000));
    QVERIFY(whole.size() > 1000);
    QCOMPARE(text, kept);
    QVERIFY(text.endsWith(QLatin1String("</Text></Msg>")));
}

void TestMessaging::awkwardTexts_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("stored");  // the text as the message keeps it

    // Only angle brackets are changed, into the single guillemets ‹ and ›. Quotes, the SQL-like
    // text, control bytes, Cyrillic and an empty text are stored as sent.
    QTest::newRow("at sign") << QStringLiteral("meet @ 5@") << QStringLiteral("meet @ 5@");
    // Angle brackets of a phone's text never make markup.
    QTest::newRow("closing text tag") << QStringLiteral("x</Text>y</Msg>") << QStringLiteral("x‹/Text›y‹/Msg›");
    QTest::newRow("quotes") << QStringLiteral("it's \"quoted\" '' ');DELETE FROM CHAT;--")
                            << QStringLiteral("it's \"quoted\" '' ');DELETE FROM CHAT;--");
    QTest::newRow("control bytes") << QString::fromLatin1("a\x01\x02\t\r\n\x1f\x7f" "b")
                                   << QString::fromLatin1("a\x01\x02\t\r\n\x1f\x7f" "b");
    QTest::newRow("Cyrillic") << QStringLiteral("Привет, мир! Ёё №5 «ок»") << QStringLiteral("Привет, мир! Ёё №5 «ок»");
    QTest::newRow("empty") << QString() << QString();
}

void TestMessaging::awkwardTexts()
{
    QFETCH(QString, body);
    QFETCH(QString, stored);

    MessagingFixture f;
    QVERIFY(f.started);
    // Two sessions of the same login from different addresses. The second receives the group push,
    // so the check runs on a phone other than the sender.
    MessagingPhone alice1 = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone alice2 = f.client(kBob, QStringLiteral("al"));
    QVERIFY(alice1 && alice2);

    alice1.send(clientMarkup(body, QStringLiteral("ALL")));
    QTRY_COMPARE(alice2.pushed().size(), 1);
    const QString text = f.lastChat().text;
    QCOMPARE(text, fromAliceText(momentOf(text), stored));
    QCOMPARE(alice2.pushedTexts(), QStringList{text});
    // One row exactly: the quoted DELETE in the text neither removed the row nor added any.
    QCOMPARE(f.count(QStringLiteral("CHAT")), 1);
}

void TestMessaging::oversizedMessage()
{
    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    MessagingPhone bob = f.client(kBob, QStringLiteral("bo"));
    QVERIFY(alice && bob);

    // 40 KB fit in one unread message: its text is stored cut to 1000
    // characters.
    const QString forty(40 * 1024, QLatin1Char('w'));
    alice.send(clientMarkup(forty, QStringLiteral("ALL")));
    QTRY_COMPARE(alice.pushed().size(), 1);
    QCOMPARE(ExtractTag(f.lastChat().text, u"<Text>", u"</Text>"), forty.left(1000));

    // 100 KB do not: the phone is disconnected before the end of the
    // message, and nothing of it is stored.
    const QByteArray hundred = phone::codec::requestFrame(clientMarkup(QString(100 * 1024, QLatin1Char('h')),
                                                                       QStringLiteral("ALL")));
    alice.client().sendBytes(hundred.left(hundred.size() - 1));
    QVERIFY(alice.client().waitForDisconnected());
    QCOMPARE(f.count(QStringLiteral("CHAT")), 1);

    // The server carries on.
    QCOMPARE(bob.ask(QStringLiteral("<GetListGrupaMSG>")), QStringLiteral("<CleanGrupaMSG>"));
}

// link is the TZ_DATABASE_LINK the journal row should hold. A menu comment names the position and
// the table opened before it. A message comment has an empty CommentTableMsg and accepts a
// negative position. A position that is missing or not an integer leaves only a failure and no
// row.
void TestMessaging::comments_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("link");   // empty: no journal row
    QTest::addColumn<QString>("shown");  // the operator's message
    QTest::addColumn<QString>("line");

    QTest::newRow("on a menu row")
        << "<CreateCommentMenu>Tasty 'soup'</CreateCommentMenu><Poz>12</Poz>"
        << "<N>12</N><CommentTableMenu>TABLEMAIN</CommentTableMenu>" << ""
        << "] 127.0.0.2 send comments to the selected position N [12] table [TABLEMAIN]";
    QTest::newRow("on a message") << "<CreateCommentMsg>Tasty 'soup'</CreateCommentMsg><Poz>-3</Poz>"
                                  << "<N>-3</N><CommentTableMsg></CommentTableMsg>" << ""
                                  << "] 127.0.0.2 send comments to the selected position N [-3] messages";
    QTest::newRow("position not a number") << "<CreateCommentMenu>Tasty 'soup'</CreateCommentMenu><Poz>x</Poz>"
                                           << "" << "'x' is not a valid integer value" << "";
    QTest::newRow("position not an integer") << "<CreateCommentMsg>Tasty 'soup'</CreateCommentMsg><Poz>1.5</Poz>"
                                             << "" << "'1.5' is not a valid integer value" << "";
    QTest::newRow("position missing") << "<CreateCommentMsg>Tasty 'soup'</CreateCommentMsg>"
                                      << "" << "'' is not a valid integer value" << "";
}

void TestMessaging::comments()
{
    QFETCH(QString, request);
    QFETCH(QString, link);
    QFETCH(QString, shown);
    QFETCH(QString, line);

    ScriptedDialogs dialogs;
    MessagingFixture f;
    QVERIFY(f.started);
    // One menu row is inserted, and TABLEMAIN is opened, so that a menu comment has an open table
    // to name in its link.
    f.run(QStringLiteral("INSERT INTO TABLEMAIN (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (1, 1, 0, 'M+', 'Menu')"));
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    QCOMPARE(alice.ask(QStringLiteral("<OpenTableClient>TABLEMAIN</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));

    alice.send(request);
    // The next answer comes after the comment has been handled.
    QCOMPARE(alice.ask(QStringLiteral("<GetListGrupaMSG>")), QStringLiteral("<CleanGrupaMSG>"));
    QCOMPARE(f.failures(kAlice), shown.isEmpty() ? QStringList{} : QStringList{shown});
    QVERIFY(dialogs.messages.isEmpty());
    const fb::ResultTable rows = f.run(QStringLiteral(
        "SELECT TZ_NUMBER, TZ_DATATIME, TZ_IP, TZ_NAMECLIENT, TZ_DATABASE_LINK, TZ_KOMENT FROM ZHURNAL"));
    if (link.isEmpty()) {
        QCOMPARE(rows.size(), 0);
        return;
    }
    QCOMPARE(rows.size(), 1);
    const QVector<QVariant>& row = rows.rows.first();
    // The first journal row is number 1. The comment's quotes are stored exactly as sent.
    QCOMPARE(row[0].toInt(), 1);
    QVERIFY(datetime::parseDateTime(row[1].toString()).has_value());
    QCOMPARE(row[2].toString(), kAlice);
    QCOMPARE(row[3].toString(), QStringLiteral("alice"));
    QCOMPARE(row[4].toString(), link);
    QCOMPARE(row[5].toString(), QStringLiteral("Tasty 'soup'"));
    QVERIFY(f.reported(line));
}

void TestMessaging::refusedCommentLeavesNoRow()
{
    ScriptedDialogs dialogs;
    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);

    // The journal keeps 1000 characters of a comment; a longer one is
    // refused by the database and reported to the operator.
    alice.send(QStringLiteral("<CreateCommentMsg>") + QString(1001, QLatin1Char('c')) +
               QStringLiteral("</CreateCommentMsg><Poz>4</Poz>"));
    // 1001 characters go past the journal's 1000, so the database refuses the insert with a
    // truncation error. That error reaches the operator as a failure, not a dialog.
    QTRY_COMPARE(f.failures(kAlice).size(), 1);
    QVERIFY2(f.failures(kAlice).first().contains(QLatin1String("truncation")), qPrintable(f.failures(kAlice).first()));
    QVERIFY(dialogs.messages.isEmpty());
    // The next operation on the general runner commits nothing of it, not
    // even the sentinel row.
    QCOMPARE(alice.ask(QStringLiteral("<GetListGrupaMSG>")), QStringLiteral("<CleanGrupaMSG>"));
    QCOMPARE(f.count(QStringLiteral("ZHURNAL")), 0);

    // Exactly 1000 characters fit. The refused attempt left no row, so this one takes number 1.
    alice.send(QStringLiteral("<CreateCommentMsg>") + QString(1000, QLatin1Char('c')) +
               QStringLiteral("</CreateCommentMsg><Poz>4</Poz>"));
    QCOMPARE(alice.ask(QStringLiteral("<GetListGrupaMSG>")), QStringLiteral("<CleanGrupaMSG>"));
    QCOMPARE(f.count(QStringLiteral("ZHURNAL")), 1);
    QCOMPARE(f.scalar(QStringLiteral("SELECT TZ_NUMBER FROM ZHURNAL")).toInt(), 1);
}

void TestMessaging::datedExitMessage()
{
    MessagingFixture f;
    QVERIFY(f.started);
    const QString exitText = QStringLiteral("Bye") + QString(997, QLatin1Char('z'));
    // carol's parameters turn on the exit message, its date and its 1000-character text ("Bye"
    // plus 997 z's). She is added after the start and then logs in twice.
    f.addClient(QStringLiteral("carol"), QStringLiteral("ca"), QStringLiteral("pw"),
                QStringLiteral("<StatusPOVvihid>1</StatusPOVvihid>\r\n<StatusPOVvihidDat>1</StatusPOVvihidDat>\r\n"
                               "<StatusPOVvihidText>") +
                    exitText + QStringLiteral("</StatusPOVvihidText>\r\n"));
    MessagingPhone leaving = f.client(kAlice, QStringLiteral("ca"));
    MessagingPhone staying = f.client(kBob, QStringLiteral("ca"));
    QVERIFY(leaving && staying);

    // Disconnecting one of carol's two phones makes the server write a row from ADMIN to ALL for
    // carol, which is pushed to the phone that stays.
    leaving.client().disconnectFromServer();
    QTRY_COMPARE(staying.pushed().size(), 1);
    const ChatRow row = f.lastChat();
    QCOMPARE(row.name, QStringLiteral("ADMIN"));
    QCOMPARE(row.ip, QStringLiteral("ALL"));
    QCOMPARE(row.forClient, QStringLiteral("carol"));
    const QString head = QStringLiteral("<Msg><Text>");
    QVERIFY(row.text.startsWith(head + QLatin1Char('[')));
    const QString tail = QStringLiteral("</Text></Msg>");
    QVERIFY(row.text.endsWith(tail));
    const QString body = row.text.mid(head.size(), row.text.size() - head.size() - tail.size());
    const QString moment = ExtractTag(body, u"[", u"]");
    QVERIFY2(datetime::parseDateTime(moment).has_value(), qPrintable(moment));
    // "[", the date-time, "]" and the start of the text: 989 characters,
    // inside the whole element.
    QCOMPARE(body.size(), 989);
    // The bracketed moment comes first and the exit text fills what remains of the 989 characters.
    // For instance, a 19-character moment uses 21 with its brackets, leaving 968 characters of the
    // exit text.
    QCOMPARE(body, (QLatin1Char('[') + moment + QLatin1Char(']') + exitText).left(989));
    QCOMPARE(staying.pushedTexts(), QStringList{row.text});
}

void TestMessaging::reportLines_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("russian");

    QTest::newRow("13") << "<CreateMsgForADMIN>m</CreateMsgForADMIN>" << false
                        << " Creating a client [alice] message to the administrator"
                        << " Создание клиентом [alice] сообщения для администратора";
    QTest::newRow("14 to the group") << "<CreateMsgForCLIENT>m</CreateMsgForCLIENT><ClientIP>ALL</ClientIP>" << false
                                     << " Creating a client [alice] messages to its customers groups"
                                     << " Создание клиентом [alice] сообщения для клиентов своей групы";
    QTest::newRow("15") << "<GetListPersonalMSG>" << true << " Request of the client on list of the personal messages"
                        << " Запрос клиента на список личных сообщений";
    QTest::newRow("16") << "<GetDataMSG>1</GetDataMSG>" << true
                        << " Inquiry the client of the data of the chosen message"
                        << " Запрос клиентом данных выбранного сообщения";
    QTest::newRow("17") << "<GetListGrupaMSG>" << true << " Inquiry of the client about the list of the general messages"
                        << " Запрос клиента на список общих сообщений";
    QTest::newRow("18") << "<CloseDataMSG>5</CloseDataMSG>" << true
                        << " Inquiry of the client about closing of date of the chosen message N 5"
                        << " запрос клиента на закрытие даты выбранного сообщения N 5";
    QTest::newRow("19") << "<CloseDataGroupMSG>" << true
                        << " Inquiry of the client about closing of group of the chosen messages"
                        << " запрос клиента на закрытие группы выбранных сообщений";
    QTest::newRow("27") << "<CreateCommentMsg>c</CreateCommentMsg><Poz>7</Poz>" << false
                        << " send comments to the selected position N [7] messages"
                        << " отправка комментария на выбранную позицию [7] сообщения";
}

void TestMessaging::reportLines()
{
    QFETCH(QString, request);
    QFETCH(bool, answered);
    QFETCH(QString, english);
    QFETCH(QString, russian);

    MessagingFixture f;
    QVERIFY(f.started);
    MessagingPhone alice = f.client(kAlice, QStringLiteral("al"));
    QVERIFY(alice);
    // The same request runs once per locale within one session. Each pass looks only at report
    // lines written after its own start, so the English line cannot satisfy the Russian check.
    for (const auto& [locale, text] : {std::pair{QByteArray("en_GB.UTF-8"), english},
                                       std::pair{QByteArray("ru_RU.UTF-8"), russian}}) {
        LanguageScope language(locale);
        const int before = f.state.report.lines().size();
        if (answered) {
            QVERIFY(!alice.ask(request).isEmpty());
        } else {
            // A request that is answered comes after the command.
            alice.send(request);
            QCOMPARE(alice.ask(QStringLiteral("<GetListPersonalMSG>")).isEmpty(), false);
        }
        const QStringList lines = f.state.report.lines().mid(before);
        // Passes when any new line ends with the address and the expected text; on failure it
        // prints all the new lines.
        QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                             [&](const QString& line) { return line.endsWith(QLatin1String("] 127.0.0.2") + text); }),
                 qPrintable(lines.join(QLatin1Char('\n'))));
    }
}

// QTEST_MAIN, unlike the GUI-less main of the throttle test, gives the run a full application
// object.
QTEST_MAIN(TestMessaging)
#include "test_messaging.moc"
