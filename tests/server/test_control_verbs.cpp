// The command line's control verbs over the real program: with
// `pelmora --headless` serving they are done by the running server through
// its control socket, and a phone sees their effect at once; without a
// server the verb opens the database itself.
#include "HeadlessRun.h"
#include "MessagingPhone.h"
#include "ScriptedDialogs.h"
#include "ServerFixture.h"
#include "TestPaths.h"

#include "accounts/ClientAccounts.h"
#include "menu/MenuTables.h"
#include "platform/ProfileFile.h"
#include "server/ControlChannel.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The same start timeout HeadlessRun uses, so the wait for the server's port line allows as long
// as the helper does.
constexpr int kStartMs = HeadlessRun::kStartMs;
// A password distinctive enough that searching the server's output and the listings for it shows
// whether it ever leaked.
const QString kPassword = QStringLiteral("cinnamon-42");

// code stays -1 when the process did not finish in time or did not exit normally, so any
// comparison of code against 0, 1 or 2 fails.
struct Verb {
    int code = -1;
    QString out;
    QString err;
};

// `pelmora --home HOME ARGS`, optionally under another command (setpriv),
// with `input` on its stdin.
Verb runVerb(const QString& home, const QStringList& args, const QStringList& prefix = {},
             const QByteArray& input = {})
{
    // The prefix comes first and takeFirst() makes its first word the program. With {"setpriv",
    // ...}, setpriv is started and the pelmora binary becomes one of its arguments; with no
    // prefix, pelmora itself is started.
    QStringList arguments = prefix;
    arguments << QStringLiteral(PELMORA_BINARY_DIR "/pelmora") << QStringLiteral("--home") << home << args;
    QProcess process;
    process.start(arguments.takeFirst(), arguments);
    // The input is written and the channel closed at once, so a verb that reads its password from
    // stdin gets it and then end of file instead of waiting.
    process.write(input);
    process.closeWriteChannel();
    Verb verb;
    // Up to 60 s per verb; on a timeout or crash the Verb is returned with code -1 and empty out
    // and err.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return verb;
    verb.code = process.exitCode();
    verb.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    verb.err = QString::fromLocal8Bit(process.readAllStandardError());
    return verb;
}

// A program folder with its database, the menu table CAFE holding one row,
// and the settings of a server on `port`.
void prepareFolder(TempDatabase& db, quint16 port)
{
    // The queued true answer is in place before createTable runs, for any question it asks through
    // the dialogs.
    ScriptedDialogs dialogs;
    dialogs.queueAnswer(true);
    QVERIFY(menu::MenuTables(db.state).createTable(QStringLiteral("CAFE")));
    db.run(QStringLiteral("INSERT INTO CAFE (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) VALUES (1, 1, 0, 'M+', 'Tea')"));
    // Closed before the settings are written and any pelmora process starts, so the server or a
    // verb can open the database itself.
    db.close();
    ProfileFile ini(db.home.file(QStringLiteral("SET.INI")));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("5"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QStringLiteral("0"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PASSADMIN"), kAdminPass);
}

std::unique_ptr<phone::PhoneClient> clientPhone(quint16 port, const QString& from, const QString& login,
                                                const QString& password)
{
    auto client = std::make_unique<phone::PhoneClient>();
    // Binding the phone's source address lets each phone appear at its own loopback IP. The
    // sessions listing, --send and --close by address all rely on that IP.
    client->setLocalAddress(QHostAddress(from));
    if (!client->connectTo(QStringLiteral("127.0.0.1"), port) || !client->waitForLoginRequest())
        return nullptr;
    client->loginClient(login, password, 240, 320);
    const auto reply = client->waitForReply();
    // Only a reply starting with <OpenCLIENT> counts as a login; any other reply, or none, gives
    // nullptr.
    return reply && reply->text.startsWith(QLatin1String("<OpenCLIENT>")) ? std::move(client) : nullptr;
}

QJsonArray jsonArray(const QString& text)
{
    // fromJson gives a null document for text that is not JSON, and its array() is empty, so size
    // checks then see 0.
    return QJsonDocument::fromJson(text.toUtf8()).array();
}

}  // namespace

class TestControlVerbs : public QObject {
    Q_OBJECT

private slots:
    void verbsReachTheRunningServer();
    void verbsWithoutAServer();
    void usageErrors_data();
    void usageErrors();
    void socketRefusesAnotherUser();
};

void TestControlVerbs::verbsReachTheRunningServer()
{
    TempDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error));
    const quint16 port = freePort();
    prepareFolder(db, port);
    const QString home = db.home.path();
    // The verbs are run only after the server prints that it opens the phone port, so they go
    // through its control socket rather than opening the database.
    HeadlessRun run(home);
    QVERIFY2(run.waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port), kStartMs),
             qPrintable(run.out + run.err));

    // A new account logs in at once; the password comes from stdin.
    const Verb added =
        runVerb(home, {"--add-client", "Anna", "anna", "-", "--phone", "555-01"}, {}, kPassword.toUtf8() + "\n");
    // The "-" password argument makes the verb read the password from stdin up to the newline,
    // keeping it off the command line.
    QCOMPARE(added.code, 0);
    QVERIFY2(added.out.contains(QLatin1String("Client Anna created")), qPrintable(added.out + added.err));
    MessagingPhone phone(clientPhone(port, kLocal2, QStringLiteral("anna"), kPassword));
    QVERIFY(phone);
    // Before any grant the account may browse no table.
    QCOMPARE(phone.ask(QStringLiteral("<ReadListDostupTable>")), QStringLiteral("<ReadListDostupTable_No>"));

    // A grant reaches the logged-in phone's next command.
    const Verb granted = runVerb(home, {"--grant", "anna", "cafe"});
    QCOMPARE(granted.code, 0);
    // The login "anna" resolves to the client name Anna, and the table given as "cafe" is reported
    // as CAFE.
    QCOMPARE(granted.out, QStringLiteral("Anna may browse: CAFE\n"));
    // The same logged-in phone sees the grant on its next command, without logging in again.
    QVERIFY(phone.ask(QStringLiteral("<ReadListDostupTable>")).contains(QLatin1String("CAFE")));
    QCOMPARE(phone.ask(QStringLiteral("<OpenTableClient>CAFE</OpenTableClient>")),
             QStringLiteral("<OpenTableClient_Ok>"));

    // The listings, never with the password.
    const Verb listed = runVerb(home, {"--clients", "--json"});
    QCOMPARE(listed.code, 0);
    const QJsonArray clients = jsonArray(listed.out);
    QCOMPARE(clients.size(), 1);
    QCOMPARE(clients[0][QLatin1String("login")].toString(), QStringLiteral("anna"));
    QCOMPARE(clients[0][QLatin1String("phone")].toString(), QStringLiteral("555-01"));
    QCOMPARE(clients[0][QLatin1String("tables")].toArray(), QJsonArray{QStringLiteral("CAFE")});
    const Verb sessions = runVerb(home, {"--sessions", "--json"});
    QCOMPARE(sessions.code, 0);
    const QJsonArray connected = jsonArray(sessions.out);
    QCOMPARE(connected.size(), 1);
    // The session is listed under the address the phone bound to in clientPhone.
    QCOMPARE(connected[0][QLatin1String("ip")].toString(), kLocal2);
    QCOMPARE(connected[0][QLatin1String("client")].toString(), QStringLiteral("Anna"));
    QCOMPARE(connected[0][QLatin1String("transport")].toString(), QStringLiteral("tcp"));
    const Verb status = runVerb(home, {"--status"});
    QCOMPARE(status.code, 0);
    QVERIFY2(status.out.startsWith(QLatin1String("Serving: yes, since ")), qPrintable(status.out));
    QVERIFY2(status.out.contains(QStringLiteral("Phone port: %1\n").arg(port)), qPrintable(status.out));
    QVERIFY2(status.out.contains(QLatin1String("Sessions: 1 (tcp 1), logged in 1\n")), qPrintable(status.out));

    // A connected client keeps its login and cannot be removed: the
    // console's refusals, with status 1.
    const Verb renamed = runVerb(home, {"--set-client", "anna", "--new-login", "anya"});
    // Refusals by the accounts rules end with status 1; usage errors end with 2 (see usageErrors).
    QCOMPARE(renamed.code, 1);
    // The verb prints the console's own refusal text followed by a newline.
    QCOMPARE(renamed.err, accounts::ClientAccounts::connectedIdentityText() + QLatin1Char('\n'));
    const Verb removedEarly = runVerb(home, {"--remove-client", "anna"});
    QCOMPARE(removedEarly.code, 1);
    QCOMPARE(removedEarly.err, accounts::ClientAccounts::activeClientsText() + QLatin1Char('\n'));
    // Its phone number may change.
    QCOMPARE(runVerb(home, {"--set-client", "anna", "--phone", "555-02"}).code, 0);

    // Messages by login and by address are pushed to the phone.
    const auto pushed = [&](const char* text) {
        // All frames pushed so far are joined, and qWaitFor polls until the text appears or its
        // default timeout passes.
        return QTest::qWaitFor([&] { return phone.pushedTexts().join(QString()).contains(QLatin1String(text)); });
    };
    QCOMPARE(runVerb(home, {"--send", "Your table is ready", "--to", "anna"}).code, 0);
    QVERIFY(pushed("Your table is ready"));
    QCOMPARE(runVerb(home, {"--send", "Tea is on us", "--to", kLocal2}).code, 0);
    QVERIFY(pushed("Tea is on us"));
    const Verb nobodyThere = runVerb(home, {"--send", "Hello", "--to", "127.0.0.9"});
    QCOMPARE(nobodyThere.code, 1);
    QVERIFY(nobodyThere.err.contains(QLatin1String("127.0.0.9")));

    // Closing the session; then the account can go.
    QCOMPARE(runVerb(home, {"--close", "127.0.0.9"}).code, 1);
    QCOMPARE(runVerb(home, {"--close", kLocal2}).code, 0);
    // Waiting for the disconnect matters: while the session lives, removal is refused as shown
    // above.
    QVERIFY(phone.client().waitForDisconnected());
    const Verb removed = runVerb(home, {"--remove-client", "anna"});
    QCOMPARE(removed.code, 0);
    QVERIFY(jsonArray(runVerb(home, {"--clients", "--json"}).out).isEmpty());

    // Nothing the server printed names the password.
    QVERIFY(run.waitForOutput(QStringLiteral("] Command line: client Anna (login anna) removed")));
    QVERIFY(!run.out.contains(kPassword));
    QVERIFY(!listed.out.contains(kPassword));
    // SIGTERM must end the server with exit status 0.
    run.process.terminate();
    QVERIFY(run.waitForExit());
    QCOMPARE(run.process.exitCode(), 0);
}

void TestControlVerbs::verbsWithoutAServer()
{
    TempDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error));
    // No server is started here, so every verb below opens the database itself.
    prepareFolder(db, freePort());
    const QString home = db.home.path();

    // The password may also be given directly as an argument.
    QCOMPARE(runVerb(home, {"--add-client", "Bob", "bob", kPassword}).code, 0);
    // The console's rules: the same login and password twice, a reserved name.
    const Verb twice = runVerb(home, {"--add-client", "Bobby", "bob", kPassword});
    // The rule checks login and password together: a different name with the same pair is still
    // refused.
    QCOMPARE(twice.code, 1);
    QVERIFY2(twice.err.startsWith(QLatin1String("It is not possible to create a record: there is a client with a "
                                                "specified login and password")),
             qPrintable(twice.err));
    const Verb reserved = runVerb(home, {"--add-client", "ADMIN", "boss", "x"});
    QCOMPARE(reserved.code, 1);
    QVERIFY(reserved.err.contains(QLatin1String("customer names booked - ADMIN")));
    // A grant naming a table that does not exist fails with status 1 and names the missing table.
    const Verb unknownTable = runVerb(home, {"--grant", "bob", "CAFE", "NOPE"});
    QCOMPARE(unknownTable.code, 1);
    QCOMPARE(unknownTable.err, QStringLiteral("There is no menu table NOPE\n"));
    QCOMPARE(runVerb(home, {"--grant", "bob", "CAFE"}).code, 0);
    // --ban-after takes a date in YYYY-MM-DD form, as usageErrors checks.
    QCOMPARE(runVerb(home, {"--set-client", "bob", "--name", "Robert", "--ban-after", "2030-01-31"}).code, 0);

    const Verb listed = runVerb(home, {"--clients"});
    QCOMPARE(listed.code, 0);
    // The plain listing is a header plus one row per client. SkipEmptyParts drops the empty piece
    // after the final newline.
    const QStringList lines = listed.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QLatin1String("NAME")));
    // The row shows the new name Robert and ends with the granted table.
    QVERIFY2(lines[1].startsWith(QLatin1String("Robert")) && lines[1].endsWith(QLatin1String("CAFE")),
             qPrintable(lines[1]));
    QVERIFY(!listed.out.contains(kPassword));

    const Verb status = runVerb(home, {"--status"});
    QCOMPARE(status.code, 0);
    QVERIFY(status.out.startsWith(QLatin1String("Serving: no\n")));
    const Verb close = runVerb(home, {"--close", kLocal1});
    QCOMPARE(close.code, 1);
    // Closing a session needs a running server, so this verb fails here.
    QVERIFY(close.err.startsWith(QLatin1String("The server is not running")));
    // A message waits in the database for the client's next login.
    QCOMPARE(runVerb(home, {"--send", "Welcome back", "--to", "bob"}).code, 0);
    // Reopens the database that prepareFolder closed, to read what the verb stored.
    QVERIFY(db.open());
    // The stored message carries the client's name Robert, not the login bob, and CHAT_IP 'ALL'.
    // LIKE matches only the start of the text after <Msg><Text>.
    QCOMPARE(db.count(QStringLiteral("CHAT WHERE CHAT_FORCLIENT = 'Robert' AND CHAT_IP = 'ALL' AND CHAT_TEXT LIKE "
                                     "'<Msg><Text>Welcome back%'")),
             1);
}

void TestControlVerbs::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    // Each row gives the arguments and the start of the expected stderr.
    QTest::newRow("send without --to") << QStringList{"--send", "hi"} << "pelmora: --send needs --to IP|LOGIN|all";
    QTest::newRow("json on a change") << QStringList{"--add-client", "A", "a", "p", "--json"}
                                      << "pelmora: option '--json' goes only with --status, --clients, --sessions";
    QTest::newRow("not a date") << QStringList{"--add-client", "A", "a", "p", "--ban-after", "soon"}
                                << "pelmora: 'soon' is not a date (YYYY-MM-DD)";
    QTest::newRow("not an address") << QStringList{"--close", "phone-1"} << "pelmora: 'phone-1' is not an IPv4 address";
    QTest::newRow("nothing to change") << QStringList{"--set-client", "a"} << "pelmora: --set-client needs";
    QTest::newRow("grant without a login") << QStringList{"--grant"} << "pelmora: option '--grant' needs LOGIN";
}

void TestControlVerbs::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    // A home without a database is enough: each of these is rejected with status 2 from its
    // arguments alone.
    TempHome home;
    const Verb verb = runVerb(home.path(), args);
    QCOMPARE(verb.code, 2);
    // A prefix match, so a row such as "nothing to change" need give only the start of the
    // message.
    QVERIFY2(verb.err.startsWith(err), qPrintable(verb.err));
}

// The socket is this user's: another user's verb is refused and changes
// nothing.
void TestControlVerbs::socketRefusesAnotherUser()
{
    // Root is needed for setpriv to switch to another user; without it the test is skipped.
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("needs root and setpriv to run a verb as another user");
    TempDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error));
    const quint16 port = freePort();
    prepareFolder(db, port);
    const QString home = db.home.path();
    HeadlessRun run(home);
    QVERIFY2(run.waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port), kStartMs),
             qPrintable(run.out + run.err));

    const QString socket = ControlChannel::socketPath();
    QVERIFY2(QFileInfo::exists(socket), qPrintable(socket));
    // Another user, told where this user's socket is.
    const Verb other = runVerb(home, {"--add-client", "Eve", "eve", "x"},
                               {QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                                QStringLiteral("--regid=nogroup"), QStringLiteral("--clear-groups"),
                                QStringLiteral("env"),
                                QStringLiteral("XDG_RUNTIME_DIR=") + QFileInfo(socket).path()});
    // Run as nobody with XDG_RUNTIME_DIR set to the socket's folder, the verb looks for this
    // user's socket. The server refuses it with status 1.
    QCOMPARE(other.code, 1);
    QVERIFY2(other.err.contains(QLatin1String("control socket refused this user")), qPrintable(other.err));
    const Verb listed = runVerb(home, {"--clients", "--json"});
    QCOMPARE(listed.code, 0);
    // The refused verb created nothing: the running server still lists no client.
    QVERIFY(jsonArray(listed.out).isEmpty());
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestControlVerbs)
#include "test_control_verbs.moc"
