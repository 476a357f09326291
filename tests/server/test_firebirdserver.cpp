// The phone server on a database kept by a real Firebird server: a private
// `firebird` process of the test's own (loopback only, its own ports, its
// own copy of the security database), the database created through it,
// phones served over the network while isql-fb reads and writes the same
// database, and the server down at start, lost while phones are connected,
// back again; wrong password and a path that does not exist.
#include "FreePort.h"
#include "MessagingPhone.h"
#include "PhoneClient.h"
#include "PrivateFirebirdServer.h"
#include "ScriptedDialogs.h"
#include "ServerFixture.h"
#include "TempHome.h"

#include "platform/ProfileFile.h"
#include "store/Schema.h"

#include <QFileInfo>
#include <QSignalSpy>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The phone server of ServerFixture, but on a database of the private
// server: program folder with SET.INI naming it, the database created
// through the server.
class RemoteFixture {
public:
    RemoteFixture(PrivateFirebirdServer& server, const QString& name) : server(server), name(name)
    {
        CreationFields fields;
        fields.passBase = server.password();
        fields.port = QString::number(freePort());
        created = createInitialDatabase(data, fields, home.path(), true, server.hostPortPath(name));
        data.disconnectDatabase();
        ProfileFile(home.file(QStringLiteral("SET.INI")))
            .writeString(QStringLiteral("BASESET"), QStringLiteral("database"), server.hostPortPath(name));
        state.settings.load(home.file(QStringLiteral("SET.INI")));
        state.settings.maxClientText = QStringLiteral("10");
    }
    ~RemoteFixture()
    {
        phone.server.stopListening();
        data.disconnectDatabase();
    }

    std::optional<QString> open() { return data.openDatabase(state.settings, state.activeTable); }
    quint16 port() const { return static_cast<quint16>(state.settings.port()); }

    std::unique_ptr<phone::PhoneClient> clientPhone(const QString& address, const QString& login)
    {
        auto client = std::make_unique<phone::PhoneClient>();
        client->setLocalAddress(QHostAddress(address));
        if (!client->connectTo(QStringLiteral("127.0.0.1"), port()) || !client->waitForLoginRequest())
            return nullptr;
        client->loginClient(login, QStringLiteral("pw"), 240, 320);
        const auto reply = client->waitForReply();
        return reply && reply->text.startsWith(QLatin1String("<OpenCLIENT>")) ? std::move(client) : nullptr;
    }
    bool reported(const QString& text) const
    {
        for (const QString& line : state.report.lines()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

    // SQL through isql-fb on this fixture's database.
    std::optional<QString> isql(const QString& sql, QString* error = nullptr) const
    {
        return server.isql(name, sql, error);
    }
    // Output of isql-fb, empty when it failed.
    QString isqlOutput(const QString& sql) const { return isql(sql).value_or(QString()); }

    PrivateFirebirdServer& server;
    QString name;
    TempHome home;
    TDANI data;
    ProgramState state{data};
    FakeReboot reboot;
    PhoneServer phone{state, reboot, [] {}};
    CreationResult created{CreationOutcome::Failed, QString(), QString()};
};

QString menuName(const phone::Reply& reply, int n)
{
    return reply.field(QStringLiteral("N") + QString::number(n));
}

}  // namespace

class TestFirebirdServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void connectionStringForms_data();
    void connectionStringForms();
    void phonesAndIsqlShareTheDatabase();
    void serverLostWhilePhonesAreConnectedThenBack();
    void downAtStart();
    void wrongPasswordAndMissingPath_data();
    void wrongPasswordAndMissingPath();

private:
    std::unique_ptr<PrivateFirebirdServer> server_;
};

void TestFirebirdServer::initTestCase()
{
    PELMORA_REQUIRE_PRIVATE_SERVER();
    server_ = std::make_unique<PrivateFirebirdServer>();
    const QString why = server_->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
}

void TestFirebirdServer::cleanupTestCase()
{
    server_.reset();  // stops the server
}

void TestFirebirdServer::connectionStringForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("IPv4/port:path") << "host/port";
    QTest::newRow("localhost/port:path") << "localhost/port";
    QTest::newRow("inet://") << "inet";
    QTest::newRow("inet4://") << "inet4";
}

void TestFirebirdServer::connectionStringForms()
{
    QFETCH(QString, form);
    const QString name = QStringLiteral("FORMS.GDB");
    if (!QFileInfo::exists(server_->file(name))) {
        RemoteFixture f(*server_, name);
        QCOMPARE(f.created.outcome, CreationOutcome::Created);
    }
    QString database;
    if (form == "host/port")
        database = server_->hostPortPath(name);
    else if (form == "localhost/port")
        database = server_->hostPortPath(name, QStringLiteral("localhost"));
    else
        database = server_->url(form, name);
    QVERIFY(fb::isRemoteDatabase(database));

    fb::Attachment attachment;
    attachment.attach(database, QStringLiteral("SYSDBA"), server_->password());
    fb::Transaction read(attachment);
    const fb::ResultTable rows = read.execute(
        QStringLiteral("SELECT MON$REMOTE_PROTOCOL FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.rows[0][0].toString().trimmed(), QStringLiteral("TCPv4"));
}

void TestFirebirdServer::phonesAndIsqlShareTheDatabase()
{
    RemoteFixture f(*server_, QStringLiteral("PHONES.GDB"));
    QCOMPARE(f.created.outcome, CreationOutcome::Created);
    QVERIFY(QFileInfo::exists(server_->file(QStringLiteral("PHONES.GDB"))));
    QVERIFY(!QFileInfo::exists(f.home.file(QStringLiteral("DEMO.GDB"))));
    QVERIFY(QFileInfo::exists(f.home.file(QStringLiteral("Install.log"))));

    // A menu table, an account and its grant, written by another program.
    QString error;
    QStringList ddl;
    for (const QStringList& statement : schema::menuTableStatements(QStringLiteral("SHOP")))
        ddl << statement.join(QLatin1Char('\n')) + QLatin1Char(';');
    QVERIFY2(f.isql(ddl.join('\n') + "\nCOMMIT;\n", &error), qPrintable(error));
    QVERIFY2(f.isql("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (1, 'SHOP');\n"
                     "INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (1, 1, 0, 'M+', 'Root');\n"
                     "INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (2, 2, 1, 'M+', 'Tea');\n"
                     "INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (3, 2, 1, 'T+', 'Cake');\n"
                     "INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS, TC_SETDODATK) "
                     "VALUES ('alice', 'al', 'pw', '<DT>SHOP</DT>');\n"
                     "COMMIT;\n",
                     &error),
             qPrintable(error));

    QVERIFY(!f.open().has_value());
    f.state.databaseOpen = true;
    QVERIFY(f.phone.control.start(ServerControl::Confirm::Skip));

    // Logins are written through the server and isql-fb sees them.
    MessagingPhone alice1(f.clientPhone(QStringLiteral("127.0.0.2"), QStringLiteral("al")));
    MessagingPhone alice2(f.clientPhone(QStringLiteral("127.0.0.3"), QStringLiteral("al")));
    QVERIFY(alice1 && alice2);
    QVERIFY(f.isqlOutput("SELECT AC_IP FROM ACTIVCONNECT;").contains(QStringLiteral("127.0.0.3")));

    // Browsing.
    QCOMPARE(alice1.ask(QStringLiteral("<ReadListDostupTable>")),
             QStringLiteral("<#1>SHOP</#1><ReadListDostupTable_Ok><KilTable>1</KilTable>"));
    QCOMPARE(alice1.ask(QStringLiteral("<OpenTableClient>SHOP</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));
    alice1.client().send(QStringLiteral("<ReadMenu>"));
    const auto list = alice1.client().waitForReply();
    QVERIFY(list);
    QCOMPARE(menuName(*list, 1), QStringLiteral("Tea"));
    QCOMPARE(menuName(*list, 2), QStringLiteral("Cake"));

    // Another program renames an item while the phone browses: the next
    // list shows the new name.
    QVERIFY(f.isql("UPDATE SHOP SET TM_NAME = 'Coffee' WHERE TM_X = 2;\nCOMMIT;\n"));
    alice1.client().send(QStringLiteral("<ReadMenu>"));
    const auto renamed = alice1.client().waitForReply();
    QVERIFY(renamed);
    QCOMPARE(menuName(*renamed, 1), QStringLiteral("Coffee"));
    QCOMPARE(menuName(*renamed, 2), QStringLiteral("Cake"));

    // A phone's group message travels back by the event push, over the
    // server's auxiliary port, to the other phone of the account.
    alice1.send(QStringLiteral("<CreateMsgForCLIENT>hello</CreateMsgForCLIENT><ClientIP>ALL</ClientIP>"));
    QTRY_COMPARE(alice2.pushed().size(), 1);
    QVERIFY(f.isqlOutput("SELECT CHAT_TEXT FROM CHAT WHERE CHAT_NP = 1;").contains(QStringLiteral("hello")));

    // A row that isql-fb writes is pushed as well.
    QVERIFY(f.isql("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT) "
                    "SELECT MAX(CHAT_NP) + 1, 'ADMIN', 'ALL', 'alice', "
                    "'<Msg><Text>from isql</Text></Msg>' FROM CHAT;\nCOMMIT;\n"));
    QTRY_COMPARE(alice2.pushed().size(), 2);
    QCOMPARE(alice2.pushedTexts().last(), QStringLiteral("<Msg><Text>from isql</Text></Msg>"));
    QTRY_VERIFY(alice1.pushedTexts().contains(QStringLiteral("<Msg><Text>from isql</Text></Msg>")));

    // Stop: the sessions end, ACTIVCONNECT is empty for everyone.
    f.phone.control.stopForExit();
    QCOMPARE(f.isqlOutput("SELECT COUNT(*) FROM ACTIVCONNECT;").simplified().split(' ').last(), QStringLiteral("0"));
}

void TestFirebirdServer::serverLostWhilePhonesAreConnectedThenBack()
{
    ScriptedDialogs dialogs;
    const QString name = QStringLiteral("LOST.GDB");
    {
        RemoteFixture f(*server_, name);
        QCOMPARE(f.created.outcome, CreationOutcome::Created);
        QVERIFY(f.isql("INSERT INTO CLIENT (TC_NAMECLIENT, TC_LOGIN, TC_PASS) VALUES ('bob', 'bo', 'pw');\n"
                        "COMMIT;\n"));
        QVERIFY(!f.open().has_value());
        f.state.databaseOpen = true;
        QVERIFY(f.phone.control.start(ServerControl::Confirm::Skip));
        auto bob = f.clientPhone(QStringLiteral("127.0.0.4"), QStringLiteral("bo"));
        QVERIFY(bob);

        QSignalSpy lost(&f.phone.control, &ServerControl::databaseLost);
        f.phone.control.Timer1Timer();
        QCOMPARE(lost.size(), 0);

        server_->stop();
        f.phone.control.Timer1Timer();
        QCOMPARE(lost.size(), 1);
        QVERIFY(!f.state.databaseOpen);
        QVERIFY(!f.data.connected());
        QCOMPARE(dialogs.messages.size(), 1);
        const QString why = server_->start();
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    // Back: the next run opens it again and serves.
    RemoteFixture f(*server_, name);
    QCOMPARE(f.created.outcome, CreationOutcome::DatabaseExists);
    QVERIFY(!f.open().has_value());
    f.state.databaseOpen = true;
    QVERIFY(f.phone.control.start(ServerControl::Confirm::Skip));
    auto again = f.clientPhone(QStringLiteral("127.0.0.5"), QStringLiteral("bo"));
    QVERIFY(again);
    QVERIFY(f.isqlOutput("SELECT AC_IP FROM ACTIVCONNECT;").contains(QStringLiteral("127.0.0.5")));
    f.phone.control.stopForExit();
}

void TestFirebirdServer::downAtStart()
{
    RemoteFixture f(*server_, QStringLiteral("DOWN.GDB"));
    QCOMPARE(f.created.outcome, CreationOutcome::Created);
    server_->stop();
    // The file is right here, but the string names a server: it is never
    // opened embedded behind the server's back.
    const auto failure = f.open();
    const QString error = f.data.lastOpenError();
    const bool connected = f.data.connected();
    const QString why = server_->start();
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(failure.has_value());
    QCOMPARE(*failure, TDANI::openFailureMessage());
    QVERIFY2(error.contains(QStringLiteral("network request"), Qt::CaseInsensitive), qPrintable(error));
    QVERIFY(!connected);
}

void TestFirebirdServer::wrongPasswordAndMissingPath_data()
{
    QTest::addColumn<bool>("wrongPassword");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("serverText");
    QTest::newRow("wrong password") << true << QString() << "password";
    QTest::newRow("missing file") << false << "NOSUCH.GDB" << "I/O error";
    QTest::newRow("missing folder") << false << "no/such/folder/DEMO.GDB" << "I/O error";
}

void TestFirebirdServer::wrongPasswordAndMissingPath()
{
    QFETCH(bool, wrongPassword);
    QFETCH(QString, path);
    QFETCH(QString, serverText);
    const QString name = QStringLiteral("BAD.GDB");
    RemoteFixture f(*server_, name);
    QVERIFY(f.created.outcome != CreationOutcome::Failed);
    if (wrongPassword)
        f.state.settings.passBase += QStringLiteral("x");
    if (!path.isEmpty())
        f.state.settings.database = server_->hostPortPath(path);
    const auto failure = f.open();
    QVERIFY(failure.has_value());
    QCOMPARE(*failure, TDANI::openFailureMessage());
    QVERIFY2(f.data.lastOpenError().contains(serverText, Qt::CaseInsensitive), qPrintable(f.data.lastOpenError()));
    QVERIFY(!f.data.connected());
    if (!path.isEmpty())
        QVERIFY(!QFileInfo::exists(server_->file(path)));
}

QTEST_MAIN(TestFirebirdServer)
#include "test_firebirdserver.moc"
