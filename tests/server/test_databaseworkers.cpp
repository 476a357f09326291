// The phones' database work off the event loop: a write waiting for a row
// another program holds delays only its own phone (on a real Firebird
// server), a phone's commands are still answered in order after a write,
// and logins that come together are recorded together, none lost or
// doubled, a refused one among them.
#include "MessagingPhone.h"
#include "PhoneClient.h"
#include "PrivateFirebirdServer.h"
#include "RemoteFixture.h"
#include "ServerFixture.h"

#include "server/SessionServer.h"
#include "store/Schema.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

using namespace pelmora;
using namespace pelmora::test;

namespace {

QString address(int n)
{
    return QStringLiteral("127.0.1.%1").arg(n);
}

}  // namespace

class TestDatabaseWorkers : public QObject {
    Q_OBJECT

private slots:
    void heldRowDelaysOnlyItsWriter();
    void repliesKeepTheOrderOfCommands();
    void loginsThatComeTogether();
};

void TestDatabaseWorkers::heldRowDelaysOnlyItsWriter()
{
    PELMORA_REQUIRE_PRIVATE_SERVER();
    PrivateFirebirdServer server;
    const QString why = server.start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    RemoteFixture f(server, QStringLiteral("HELD.GDB"));
    QCOMPARE(f.created.outcome, CreationOutcome::Created);
    QString accounts = QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('alice', 'al', 'pw');\n");
    for (int i = 1; i <= 10; ++i)
        accounts += QStringLiteral("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('p%1', 'p%1', 'pw');\n")
                        .arg(i);
    QVERIFY(f.isql(accounts + QStringLiteral("COMMIT;\n")));
    QVERIFY(f.serve());
    MessagingPhone alice(f.clientPhone(QStringLiteral("127.0.0.2"), QStringLiteral("al")));
    QVERIFY(alice);

    // Another program inserts the CHAT sentinel and keeps its transaction
    // open for 3 s while alice writes a message.
    fb::Attachment holder;
    holder.attach(f.server.hostPortPath(f.name), QStringLiteral("SYSDBA"), f.server.password());
    fb::Transaction holding(holder);
    holding.execute(schema::sentinelInsert(schema::SentinelTable::Chat));
    QElapsedTimer held;
    held.start();
    alice.send(QStringLiteral("<CreateMsgForADMIN>while held</CreateMsgForADMIN>"));

    // Meanwhile ten other phones log in, each its own connection, and
    // browse, over and over: none of them waits for alice's write.
    std::vector<std::unique_ptr<phone::PhoneClient>> others(10);
    qint64 worst = 0;
    int logins = 0;
    int browses = 0;
    const auto timed = [&](phone::PhoneClient& client, const QString& markup) {
        QElapsedTimer clock;
        clock.start();
        client.send(markup);
        const auto reply = client.waitForReply();
        worst = std::max(worst, clock.elapsed());
        return reply ? reply->text : QString();
    };
    for (int round = 0; held.elapsed() < 2800; ++round) {
        for (int i = 0; i < 10 && held.elapsed() < 2800; ++i) {
            std::unique_ptr<phone::PhoneClient>& client = others[i];
            if (!client || round % 4 == 0) {
                // A new connection logs in (the older one's session goes).
                client = std::make_unique<phone::PhoneClient>();
                client->setLocalAddress(QHostAddress(address(i + 1)));
                QVERIFY(client->connectTo(QStringLiteral("127.0.0.1"), f.port()));
                QVERIFY(client->waitForLoginRequest());
                const QString reply = timed(*client, QStringLiteral("<LoginCLIENT>p%1</LoginCLIENT><PassCLIENT>pw"
                                                                    "</PassCLIENT><EkranW>240</EkranW><EkranH>320</EkranH>")
                                                         .arg(i + 1));
                QVERIFY2(reply.startsWith(QLatin1String("<OpenCLIENT>")), qPrintable(reply));
                ++logins;
            } else {
                const QString reply = timed(*client, QStringLiteral("<ReadListDostupTable>"));
                QVERIFY2(reply.startsWith(QLatin1String("<ReadListDostupTable")), qPrintable(reply));
                ++browses;
            }
        }
    }
    qInfo("while the row was held: %d logins, %d browsing replies, the worst took %lld ms", logins, browses, worst);
    QVERIFY(logins >= 10);
    QVERIFY2(worst < 100, qPrintable(QString::number(worst)));
    QTest::qWait(int(std::max<qint64>(0, 3000 - held.elapsed())));
    holding.rollback();

    // The writer's message is stored now, or was refused with its report
    // line; either way alice is answered again.
    QTRY_VERIFY_WITH_TIMEOUT(f.failedCommands() == 1 ||
                                 f.isqlNumber("SELECT COUNT(*) FROM CHAT WHERE CHAT_TEXT CONTAINING 'while held';") == 1,
                             20000);
    QCOMPARE(alice.ask(QStringLiteral("<ReadListDostupTable>")), QStringLiteral("<ReadListDostupTable_No>"));
    const qint64 stored = f.isqlNumber("SELECT COUNT(*) FROM CHAT WHERE CHAT_TEXT CONTAINING 'while held';");
    QCOMPARE(stored + f.failedCommands(), qint64(1));
    // Every phone's row, once: the ten others and alice.
    QCOMPARE(f.isqlNumber("SELECT COUNT(*) FROM ACTIVCONNECT;"), qint64(11));
    QCOMPARE(f.isqlNumber("SELECT COUNT(DISTINCT AC_IP) FROM ACTIVCONNECT;"), qint64(11));
    holder.detach();
    f.phone.control.stopForExit();
}

void TestDatabaseWorkers::repliesKeepTheOrderOfCommands()
{
    ServerFixture f;
    f.addClient(QStringLiteral("alice"), QStringLiteral("al"), QStringLiteral("pw"));
    QVERIFY(f.start());
    MessagingPhone alice(f.clientPhone(kLocal2, QStringLiteral("al"), QStringLiteral("pw")));
    QVERIFY(alice);

    // Commands sent at once: each list is answered after the write before
    // it, in the order they were sent, and a message that carries a write
    // and a list in one frame runs the list after the write.
    for (int i = 1; i <= 3; ++i) {
        alice.send(QStringLiteral("<CreateMsgForADMIN>m%1</CreateMsgForADMIN>").arg(i));
        alice.send(QStringLiteral("<GetListPersonalMSG>"));
    }
    alice.send(QStringLiteral("<CreateMsgForADMIN>m4</CreateMsgForADMIN><GetListPersonalMSG>"));
    QVERIFY(QTest::qWaitFor([&] { return alice.answers().size() >= 4; }, 10000));
    const QStringList answers = alice.answers();
    QCOMPARE(answers.size(), 4);
    for (int i = 1; i <= 4; ++i) {
        QVERIFY2(answers[i - 1].contains(QStringLiteral("<KilPersonalMSG>%1</KilPersonalMSG>").arg(i)),
                 qPrintable(answers[i - 1]));
    }
    QCOMPARE(f.count(QStringLiteral("CHAT WHERE CHAT_NAMECLIENT = 'alice'")), 4);
}

void TestDatabaseWorkers::loginsThatComeTogether()
{
    constexpr int kPhones = 40;
    ServerFixture f(kPhones * 2 + 2);
    for (int i = 1; i <= kPhones; ++i)
        f.addClient(QStringLiteral("c%1").arg(i), QStringLiteral("c%1").arg(i), QStringLiteral("pw"));
    QVERIFY(f.start());

    // Every phone connects first, then all send their logins at once; one
    // of them with a wrong password, and one address twice (its second
    // connection replaces the first before the login is answered).
    std::vector<std::unique_ptr<phone::PhoneClient>> phones;
    for (int i = 1; i <= kPhones; ++i) {
        auto client = std::make_unique<phone::PhoneClient>();
        client->setLocalAddress(QHostAddress(address(i)));
        QVERIFY(client->connectTo(QStringLiteral("127.0.0.1"), f.port()));
        QVERIFY(client->waitForLoginRequest());
        phones.push_back(std::move(client));
    }
    for (int i = 1; i <= kPhones; ++i)
        phones[i - 1]->loginClient(QStringLiteral("c%1").arg(i), i == 7 ? QStringLiteral("wrong") : QStringLiteral("pw"),
                                   240, 320);
    auto again = std::make_unique<phone::PhoneClient>();
    again->setLocalAddress(QHostAddress(address(3)));
    QVERIFY(again->connectTo(QStringLiteral("127.0.0.1"), f.port()));
    QVERIFY(again->waitForLoginRequest());
    again->loginClient(QStringLiteral("c3"), QStringLiteral("pw"), 240, 320);

    QStringList refused;
    for (int i = 1; i <= kPhones; ++i) {
        if (i == 3)
            continue;  // replaced
        const auto reply = phones[i - 1]->waitForReply(10000);
        QVERIFY2(reply, qPrintable(address(i)));
        if (reply->text.startsWith(QLatin1String("<OpenCLIENT>")))
            QVERIFY(reply->text.contains(QStringLiteral("<MyIP>") + address(i) + QStringLiteral("</MyIP>")));
        else
            refused << address(i) + QLatin1Char(' ') + reply->text;
    }
    const auto replaced = again->waitForReply(10000);
    QVERIFY(replaced && replaced->text.startsWith(QLatin1String("<OpenCLIENT>")));
    QCOMPARE(refused, QStringList{address(7) + QStringLiteral(" <ERROR>")});
    // One row per logged-in address, none for the refused one.
    QTRY_COMPARE(f.count(QStringLiteral("ACTIVCONNECT")), kPhones - 1);
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT WHERE AC_IP = ?"), {address(7)}), 0);
    QCOMPARE(f.count(QStringLiteral("ACTIVCONNECT WHERE AC_IP = ? AND AC_NAMECLIENT = 'c3'"), {address(3)}), 1);
    QCOMPARE(f.phone.server.CountSessions(), kPhones);

    // They leave: every row goes.
    phones.clear();
    again.reset();
    QVERIFY(f.waitForSessions(0));
    QTRY_COMPARE(f.count(QStringLiteral("ACTIVCONNECT")), 0);
}

QTEST_MAIN(TestDatabaseWorkers)
#include "test_databaseworkers.moc"
