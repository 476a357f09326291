// The phone app in a real browser: the real phone server with its web port,
// in this process, and headless chromium (the whole walk) or Firefox ESR
// over WebDriver BiDi (the customer's walk) driven by
// tests/web/browser_app.mjs (puppeteer-core) in a child process. The script walks the app as a person
// would and, at each "WAIT <step>" it prints, this program acts on the
// server's side (a message from the console, the supervision tick, the
// server stopped...) or checks what the app did (the journal), then answers
// "GO"; a failed check answers "FAIL" and fails the test.
#include "ScriptedDialogs.h"
#include "ServerFixture.h"
#include "TestPaths.h"

#include "accounts/MessageBoard.h"
#include "platform/DateTimeText.h"
#include "server/ChatWriter.h"
#include "store/Schema.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <functional>
#include <vector>
#include <map>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// The whole browser walk must end within 240 s. Each server-side check waits at most 10 s.
constexpr int kScriptMs = 240000;
constexpr int kCheckMs = 10000;
// The menu table the fixture creates and the clients' settings name.
const QString kTable = QStringLiteral("SHOP");

QString nodeProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("node"));
}

QString scriptPath()
{
    return QStringLiteral(PELMORA_SOURCE_DIR "/tests/web/browser_app.mjs");
}

}  // namespace

class TestBrowserApp : public QObject {
    Q_OBJECT

private slots:
    void theApp_data();
    void theApp();
};

void TestBrowserApp::theApp_data()
{
    QTest::addColumn<QString>("browserName");
    QTest::addColumn<QString>("executable");
    // One row per browser. The environment variable overrides the default executable path.
    QTest::newRow("chromium") << "chromium"
                              << qEnvironmentVariable("PELMORA_CHROMIUM", QStringLiteral("/usr/bin/chromium"));
    QTest::newRow("firefox") << "firefox"
                             << qEnvironmentVariable("PELMORA_FIREFOX", QStringLiteral("/usr/bin/firefox-esr"));
}

void TestBrowserApp::theApp()
{
    QFETCH(QString, browserName);
    QFETCH(QString, executable);
    const QString node = nodeProgram();
    // A missing tool fails the test rather than skipping it.
    QVERIFY2(!node.isEmpty(), "node is not installed (scripts/install-deps)");
    QVERIFY2(QFileInfo(executable).isExecutable(),
             qPrintable(executable + QStringLiteral(" is missing (scripts/install-deps)")));
    QVERIFY2(QFileInfo::exists(QStringLiteral(PELMORA_SOURCE_DIR "/tests/web/node_modules/puppeteer-core")),
             "puppeteer-core is missing: run scripts/install-deps");

    // Declared before the fixture, so it is destroyed after it and stays installed while the
    // server shuts down.
    ScriptedDialogs dialogs;
    ServerFixture f(1);
    const quint16 webPort = freePort();
    // A free port is chosen and set before start(), so the web port listens where the script is
    // pointed.
    f.state.settings.webPortText = QString::number(webPort);

    // SHOP: 1 M+ Меню / 2 T+ Текст / 3 M+ Group / 4 R+ Picture / 5 KCV+ Чай
    QVERIFY(QDir().mkpath(f.home.file(QStringLiteral("IMG"))));
    const QString picture = f.home.file(QStringLiteral("IMG/cup.jpg"));
    // A photograph's size: the app gets it scaled to its screen.
    QImage image(1200, 900, QImage::Format_RGB32);
    // Gradient pixels stay within 0–255. At x = 1199, x / 5 is 239. At y = 899, y / 4 is 224.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x / 5, y / 4, 128));
    }
    QVERIFY(image.save(picture, "JPEG", 90));
    // Each schema statement comes as a list of lines, joined with CRLF into one statement.
    for (const QStringList& statement : schema::menuTableStatements(kTable))
        f.run(statement.join(QStringLiteral("\r\n")));
    f.run(QStringLiteral("INSERT INTO LIST_MAINTABLE (LM_NUMBER, LM_NAMETABLE) VALUES (1, 'SHOP')"));
    // Columns in order: TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH. The picture row stores
    // the image path followed by CRLF.
    const QList<QVariantList> rows = {
        {1, 1, 0, "M+", "Меню", QVariant()},
        {2, 2, 1, "T+", "Текст", "Мы работаем с 9 до 21."},
        {3, 2, 1, "M+", "Group", QVariant()},
        {4, 3, 3, "R+", "Picture", picture + "\r\n"},
    };
    for (const QVariantList& row : rows) {
        f.run(QStringLiteral("INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH) "
                             "VALUES (?, ?, ?, ?, ?, ?)"),
              row);
    }
    // Item 5 is inserted on its own because it also fills the quantity, price and currency
    // columns.
    f.run(QStringLiteral("INSERT INTO SHOP (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_KIL, TM_CINA, "
                         "TM_VALUTA) VALUES (5, 2, 1, 'KCV+', 'Чай', 'Зелёный', 1, 12.5, 'грн')"));
    // Anna's settings text names the table SHOP and carries her greeting. Her login is anna / pw.
    f.addClient(QStringLiteral("Anna"), QStringLiteral("anna"), QStringLiteral("pw"),
                QStringLiteral("<DT>SHOP</DT>\r\n<StatusPOVvhid>osob</StatusPOVvhid>\r\n"
                               "<StatusPOVvhidDat>0</StatusPOVvhidDat>\r\n<StatusPOVvhidText>Добро пожаловать, Анна!</StatusPOVvhidText>\r\n"
                               "<DostChitPov>1</DostChitPov>\r\n"));
    // The guest of the QR code, whose greeting names the business.
    f.state.settings.webGuest = QStringLiteral("Guest");
    // The client whose name matches settings.webGuest, so the QR-code guest logs in with these
    // settings.
    f.addClient(QStringLiteral("Guest"), QStringLiteral("guest"), QStringLiteral("guest-secret"),
                QStringLiteral("<DT>SHOP</DT>\r\n<StatusPOVvhid>osob</StatusPOVvhid>\r\n<StatusPOVvhidDat>0</StatusPOVvhidDat>\r\n"
                               "<StatusPOVvhidText>Кафе «Сириус»\nМы открыты с 9 до 21</StatusPOVvhidText>\r\n"
                               "<DostChitPov>1</DostChitPov>\r\n"));
    // A client with no settings text, used as a plain second phone and to fill the server.
    f.addClient(QStringLiteral("bob"), QStringLiteral("bob"), QStringLiteral("pw"));
    // Yesterday's date goes as the ban argument of addClient.
    f.addClient(QStringLiteral("late"), QStringLiteral("late"), QStringLiteral("pw"), QVariant(),
                datetime::dateText(QDate::currentDate().addDays(-1)));
    QVERIFY(f.start());

    // Declared before the step table so the lambdas capture them by reference, and they outlive
    // the script.
    std::unique_ptr<phone::PhoneClient> bob;
    std::unique_ptr<phone::PhoneClient> annasPhone;
    // Waits up to kCheckMs for exactly one CHAT row from Anna to Anna at kLocal2. Its text must
    // contain <Text>…</Text> with the given words, so a duplicate also fails.
    const auto annasPhoneGot = [&f](const QString& text) {
        return QTest::qWaitFor(
            [&] {
                return f.count(QStringLiteral("CHAT WHERE CHAT_IP = ? AND CHAT_FORCLIENT = 'Anna' "
                                              "AND CHAT_NAMECLIENT = 'Anna' AND CHAT_TEXT LIKE ?"),
                               {kLocal2, QStringLiteral("%<Text>") + text + QStringLiteral("</Text>%")}) == 1;
            },
            kCheckMs);
    };
    // Holds the phones that occupy the server's slots between fill-server and free-server.
    std::vector<std::unique_ptr<phone::PhoneClient>> filling;
    // Waits up to kCheckMs for exactly one journal row of Anna with this link and comment.
    const auto journalHas = [&f](const QString& link, const QString& comment) {
        return QTest::qWaitFor(
            [&] {
                return f.count(QStringLiteral("ZHURNAL WHERE TZ_DATABASE_LINK = ? AND TZ_KOMENT = ? "
                                              "AND TZ_NAMECLIENT = 'Anna'"),
                               {link, comment}) == 1;
            },
            kCheckMs);
    };
    // Each step: what to do, then whether it went as it should.
    const std::map<QString, std::function<bool()>> steps = {
        {QStringLiteral("comment-stored"),
         [&] { return journalHas(QStringLiteral("<N>2</N><CommentTableMenu>SHOP</CommentTableMenu>"),
                                 QStringLiteral("Очень ‹вкусно›")); }},
        {QStringLiteral("console-message"),
         [&] {
             // Runs the console's own message operation on the fixture's data module.
             accounts::MessageBoard board(f.data);
             // Answers Yes to the confirmation question the operation may ask. An unused answer
             // stays in the queue.
             dialogs.queueAnswer(true);
             const auto outcome = board.perform(accounts::MessageOperation::AddToTicked,
                                                QStringLiteral("Скидка 10% сегодня"), {QStringLiteral("Anna")});
             return outcome.kind == accounts::OperationOutcome::Kind::Done;
         }},
        // Another program on its own attachment, with plain SQL as a person
        // at isql-fb would type it: the row reaches the app through the
        // database's event alone.
        {QStringLiteral("other-program-message"),
         [&] {
             // The next CHAT_NP is computed inside the statement from the current maximum.
             f.run(QStringLiteral("INSERT INTO CHAT (CHAT_NP, CHAT_NAMECLIENT, CHAT_IP, CHAT_FORCLIENT, CHAT_TEXT) "
                                  "SELECT MAX(CHAT_NP) + 1, 'ADMIN', 'ALL', 'Anna', "
                                  "'<Msg><Text>Written elsewhere</Text></Msg>' FROM CHAT"));
             return true;
         }},
        {QStringLiteral("choice-message"),
         [&] {
             // Written through the server's chat writer. NumMsg 42 is the number the
             // choice-answered step looks for in the journal.
             AppendChatMessage(*f.sql, QStringLiteral("ADMIN"), QStringLiteral("ALL"), QStringLiteral("Anna"),
                               QStringLiteral("<ChoiceMsg><Text>Придёте завтра?</Text><NumMsg>42</NumMsg>"));
             return true;
         }},
        // A message to a phone that is not connected: the sender is told
        // so in the operator's language (English in the tests).
        {QStringLiteral("not-found-notice"),
         [&] {
             // A message from Anna addressed to kLocal1, stamped with the current time, carrying
             // the not-found text.
             AppendChatMessage(
                 *f.sql, QStringLiteral("Anna"), kLocal1, QStringLiteral("Anna"),
                 QStringLiteral("<Msg>[") + datetime::nowText() +
                     QStringLiteral("]<SenderIP>127.0.0.1</SenderIP><SenderName>Anna</SenderName><Text>Client with "
                                    "the specified IP is not found, maybe hes not in touch</Text></Msg>"));
             return true;
         }},
        {QStringLiteral("choice-answered"),
         [&] { return journalHas(QStringLiteral("<N>42</N><CommentTableMsg></CommentTableMsg>"), QStringLiteral("Yes")); }},
        // Every slot taken by logged-in phones of other addresses (MAXCLIENT 1:
        // two slots; phones that have not logged in would make room).
        {QStringLiteral("fill-server"),
         [&] {
             // Cleared first so a repeated fill does not keep phones from an earlier one.
             filling.clear();
             // Both phones log in as bob from two addresses. If either login fails the step fails,
             // and any phone already made stays in the vector.
             for (const QString& address : {kLocal2, kLocal3}) {
                 auto phone = f.clientPhone(address, QStringLiteral("bob"), QStringLiteral("pw"));
                 if (!phone)
                     return false;
                 filling.push_back(std::move(phone));
             }
             // The step succeeds only once the server counts two sessions.
             return f.waitForSessions(2);
         }},
        {QStringLiteral("free-server"),
         [&] {
             // Destroys the filling phones, then waits for the session count to fall to zero.
             filling.clear();
             return f.waitForSessions(0);
         }},
        // Anna's own phone on the phone port, which her browser may write to.
        {QStringLiteral("annas-phone"),
         [&] {
             // Anna's own phone comes from kLocal2, the address the annas-phone-got steps look for
             // in CHAT_IP.
             annasPhone = f.clientPhone(kLocal2, QStringLiteral("anna"), QStringLiteral("pw"));
             return annasPhone != nullptr;
         }},
        {QStringLiteral("annas-phone-got-en"), [&] { return annasPhoneGot(QStringLiteral("Hello, phone")); }},
        {QStringLiteral("annas-phone-got-ru"), [&] { return annasPhoneGot(QStringLiteral("Привет, телефон")); }},
        {QStringLiteral("annas-phone-gone"),
         [&] {
             annasPhone.reset();
             return true;
         }},
        {QStringLiteral("picture-message"),
         [&] {
             AppendChatMessage(*f.sql, QStringLiteral("ADMIN"), QStringLiteral("ALL"), QStringLiteral("Anna"),
                               QStringLiteral("<MsgIMG><Text>Наш торт</Text><Path>") + picture +
                                   QStringLiteral("</Path></MsgIMG>"));
             return true;
         }},
        {QStringLiteral("second-phone"),
         [&] {
             // A second phone from kLocal2. The following step expects the server to close it
             // within kCheckMs.
             bob = f.clientPhone(kLocal2, QStringLiteral("bob"), QStringLiteral("pw"));
             return bob != nullptr;
         }},
        {QStringLiteral("second-phone-closed"), [&] { return bob && bob->waitForDisconnected(kCheckMs); }},
        {QStringLiteral("supervision-tick"),
         [&] {
             // Runs the supervision tick now instead of waiting for its timer.
             f.phone.control.Timer1Timer();
             return true;
         }},
        {QStringLiteral("stop-server"),
         [&] {
             // Stops without the confirmation dialog, then requires the ACTIVCONNECT table to be
             // empty.
             f.phone.control.stop(ServerControl::Confirm::Skip);
             return f.count(QStringLiteral("ACTIVCONNECT")) == 0;
         }},
        {QStringLiteral("start-server"), [&] { return f.phone.control.start(ServerControl::Confirm::Skip); }},
        {QStringLiteral("lose-database"),
         [&] {
             // The server keeps refusing while the flag is up. It stays up through the 3.5 s wait
             // below.
             f.phone.server.setDatabaseLost(true);
             return true;
         }},
        // Long enough for the page's first two attempts to be refused.
        {QStringLiteral("database-back"),
         [&] {
             QTest::qWait(3500);
             f.phone.server.setDatabaseLost(false);
             return true;
         }},
    };

    QProcess script;
    script.setProgram(node);
    // Arguments to the script: the web port's base URL and the guest token of the web access.
    script.setArguments({scriptPath(), QStringLiteral("http://127.0.0.1:%1/").arg(webPort),
                         f.phone.server.webAccess().guestToken()});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The chosen executable goes in the variable of its own browser. PELMORA_BROWSER names which
    // browser to drive.
    env.insert(browserName == QLatin1String("firefox") ? QStringLiteral("PELMORA_FIREFOX")
                                                       : QStringLiteral("PELMORA_CHROMIUM"),
               executable);
    env.insert(QStringLiteral("PELMORA_BROWSER"), browserName);
    script.setProcessEnvironment(env);
    // Collects failed script lines and failed steps. They are checked after the script ends.
    QStringList failures;
    // Bytes of stdout not yet ending in a newline.
    QByteArray pending;
    // Each non-empty stderr line is logged with a "script:" prefix. It is not treated as a
    // failure.
    connect(&script, &QProcess::readyReadStandardError, this, [&] {
        for (const QByteArray& line : script.readAllStandardError().split('\n')) {
            if (!line.isEmpty())
                qInfo("script: %s", line.constData());
        }
    });
    connect(&script, &QProcess::readyReadStandardOutput, this, [&] {
        // A read may hold part of a line or several lines. Only complete lines are handled. For
        // example, "WAIT a\nWA" handles "WAIT a" and keeps "WA".
        pending += script.readAllStandardOutput();
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.first(nl));
            pending.remove(0, nl + 1);
            qInfo("%s", qPrintable(line));
            // A "not ok" line is recorded, but the walk goes on.
            if (line.startsWith(QLatin1String("not ok")))
                failures << line;
            if (!line.startsWith(QLatin1String("WAIT ")))
                continue;
            // The step name follows "WAIT ". For example, "WAIT stop-server" gives "stop-server".
            const QString name = line.mid(5).trimmed();
            const auto it = steps.find(name);
            // An unknown step name counts as failed, just like a step returning false.
            const bool done = it != steps.end() && it->second();
            if (!done)
                failures << QStringLiteral("the step %1 failed on the server's side").arg(name);
            // Every WAIT line gets exactly one answer, GO or FAIL, written to the script's stdin.
            script.write(done ? "GO\n" : "FAIL\n");
        }
    });
    script.start();
    QVERIFY2(script.waitForStarted(), qPrintable(script.errorString()));
    // The event loop keeps running while waiting, so the stdout handler above runs the steps.
    QVERIFY(QTest::qWaitFor([&] { return script.state() == QProcess::NotRunning; }, kScriptMs));
    // Checked before the exit code, so the report names the failed steps or script lines.
    QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    QCOMPARE(script.exitStatus(), QProcess::NormalExit);
    QCOMPARE(script.exitCode(), 0);
}

// Generates main(), which runs theApp once per data row.
QTEST_MAIN(TestBrowserApp)
#include "test_browser_app.moc"
