// pelmora --headless run as a process: it creates the database, serves
// phones, prints the work report, and stops cleanly on SIGTERM.
#include "HeadlessRun.h"
#include "PhoneClient.h"
#include "ServerFixture.h"
#include "TestPaths.h"

#include "platform/Cp1251.h"
#include "platform/ProfileFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Every wait for the server's start or for a connection uses the bound HeadlessRun itself defines,
// so this file and the helper agree on how long a start may take.
constexpr int kStartMs = HeadlessRun::kStartMs;

// Writes the SET.INI the server reads from home: at most five clients, the phone port, the browser
// port (0 unless given) and the administrator password. home is joined to the file name with no
// separator, so it must end with one.
void writeSettings(const QString& home, quint16 port, const QString& passAdmin = kAdminPass,
                   quint16 webPort = 0)
{
    ProfileFile ini(home + QStringLiteral("SET.INI"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("5"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QString::number(webPort));
    // A null passAdmin leaves PASSADMIN unwritten so the shipped value stays. An empty string that
    // is not null, such as QStringLiteral(""), would still be written.
    if (!passAdmin.isNull())
        ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PASSADMIN"), passAdmin);
}

// Connects a phone to the server's port and logs it in as the mobile
// administrator; false when any step failed.
bool logInAdministrator(phone::PhoneClient& admin, quint16 port)
{
    // The credentials go out only after the connect and the server's login request have both
    // succeeded; when the connect fails, || skips the wait.
    if (!admin.connectTo(QStringLiteral("127.0.0.1"), port) || !admin.waitForLoginRequest())
        return false;
    admin.loginAdmin(QStringLiteral("admin"), kAdminPass);
    const auto reply = admin.waitForReply();
    // Only the exact text <OpenADMIN> counts as success. A missing reply or any other text gives
    // false.
    return reply && reply->text == QLatin1String("<OpenADMIN>");
}

// The text of the one dated report a run wrote; empty unless there is
// exactly one.
QString datedReport(const TempHome& home)
{
    // Only names matching Date_*_report.rtf in report/ are listed. With none or several, the
    // caller gets an empty string, and its contains or endsWith checks then fail.
    const QStringList reports = QDir(home.file(QStringLiteral("report")))
                                    .entryList({QStringLiteral("Date_*_report.rtf")}, QDir::Files);
    // reports.value(0) is an empty name when nothing matched, so this path can be just the folder.
    // The || below tries the open only when exactly one report exists.
    QFile file(home.file(QStringLiteral("report/")) + reports.value(0));
    if (reports.size() != 1 || !file.open(QIODevice::ReadOnly))
        return QString();
    // The report is written in the Windows-1251 code page, so it goes through the cp1251 decoder
    // rather than being read as UTF-8.
    return cp1251::decode(file.readAll());
}

// The text starts at the closing bracket, as every searched line here does, so it matches after
// the line's bracketed prefix.
const QString kAdministratorOff = QStringLiteral(
    "] The mobile administrator is off until PASSADMIN in SET.INI is changed from the shipped password");

}  // namespace

// Each slot starts its own pelmora process through HeadlessRun in a fresh TempHome. The one
// exception is folderThatCannotBeWritten, which points the process at /sys.
class TestHeadless : public QObject {
    Q_OBJECT

private slots:
    void servesALoginAndStopsOnSigterm();
    void shippedAdministratorPasswordIsRefused();
    void portThatCannotBeOpened();
    void databaseThatCannotBeOpened();
    void folderThatCannotBeWritten();
    void secondServerOnTheSameFolder();
    void refusedRestartKeepsThePortOpen();
    void longTextsKeepTheReportSmall();
};

void TestHeadless::servesALoginAndStopsOnSigterm()
{
    // No report/, SIMPLE/ or IMG/: the run makes them and the dated report
    // is not lost.
    TempHome home;
    // Two free ports: one for phones, one for the browser app whose address the server announces.
    const quint16 port = freePort();
    const quint16 webPort = freePort();
    writeSettings(home.path(), port, kAdminPass, webPort);

    HeadlessRun run(home.path());
    // The Opening ports line with this port is taken as the sign the server listens. On timeout,
    // stdout and stderr are printed to show why.
    QVERIFY2(run.waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port), kStartMs),
             qPrintable(run.out + run.err));
    // The browser app's address, on this computer's network.
    const QRegularExpression appLine(QStringLiteral("\\] The phone app is at (https?)://([0-9.]+):(\\d+)/"));
    const QRegularExpressionMatch app = appLine.match(run.out);
    QVERIFY2(app.hasMatch(), qPrintable(run.out));
    // The app is served over plain http, which is why the warning about readable passwords must
    // appear as well.
    QCOMPARE(app.captured(1), QStringLiteral("http"));
    QCOMPARE(app.captured(3).toInt(), int(webPort));
    QVERIFY(run.out.contains(QLatin1String("passwords cross the network readable")));
    QTcpSocket browser;
    // Connects to the address the server announced, not to localhost, so the app must answer on
    // that interface.
    browser.connectToHost(app.captured(2), webPort);
    QVERIFY(browser.waitForConnected(kStartMs));
    // A hand-written minimal HTTP/1.1 request; any Host value will do.
    browser.write("GET / HTTP/1.1\r\nHost: pelmora\r\n\r\n");
    QByteArray page;
    // Each read is appended and the whole buffer is checked, since the page may arrive in several
    // pieces; the wait ends at the closing html tag.
    QVERIFY(QTest::qWaitFor([&] { return (page += browser.readAll()).contains("</html>"); }, kStartMs));
    QVERIFY(page.startsWith("HTTP/1.1 200 OK\r\n"));
    // The database file and Install.log must exist in the home after startup.
    QVERIFY(QFile::exists(home.file(QStringLiteral("DEMO.GDB"))));
    QVERIFY(QFile::exists(home.file(QStringLiteral("Install.log"))));
    // The three folders, which were absent at the start, must each exist now.
    for (const char* folder : {"report", "SIMPLE", "IMG"})
        QVERIFY2(QDir(home.file(QLatin1String(folder))).exists(), folder);
    // With a password other than the shipped one, the administrator must not be switched off.
    QVERIFY(!run.out.contains(kAdministratorOff));

    phone::PhoneClient admin;
    QVERIFY(logInAdministrator(admin, port));
    // Uses the default bound to wait for the server to log the administrator's connection.
    QVERIFY(run.waitForOutput(QStringLiteral("] 127.0.0.1 Mobile Administrator connect to the server")));

    // On Unix, terminate() sends SIGTERM. The run must then end with a normal exit and code 0, not
    // be killed.
    run.process.terminate();
    QVERIFY(run.waitForExit());
    QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process.exitCode(), 0);
    // Stopping the server must also close the phone's connection.
    QVERIFY(admin.waitForDisconnected());
    // Output printed after the last wait is read now, or the Stop server line could be missed.
    run.out += QString::fromLocal8Bit(run.process.readAllStandardOutput());
    QVERIFY(run.out.contains(QLatin1String("] Stop server")));

    // The dated report holds the same lines ending in CRLF and closes with the scan count line,
    // [1] for this run.
    const QString written = datedReport(home);
    QVERIFY(written.contains(QLatin1String("] 127.0.0.1 Mobile Administrator connect to the server\r\n")));
    QVERIFY(written.contains(QLatin1String("] Stop server\r\n")));
    QVERIFY(written.endsWith(QLatin1String("Number of scans [1]\r\n")));
}

void TestHeadless::shippedAdministratorPasswordIsRefused()
{
    TempHome home;
    const quint16 port = freePort();
    // QString() is null, so writeSettings writes no PASSADMIN and the server keeps its shipped
    // value.
    writeSettings(home.path(), port, QString());  // PASSADMIN as shipped

    HeadlessRun run(home.path());
    QVERIFY2(run.waitForOutput(kAdministratorOff, kStartMs), qPrintable(run.out + run.err));
    // The warning appears exactly once, not once per check.
    QCOMPARE(run.out.count(kAdministratorOff), 1);

    phone::PhoneClient admin;
    QVERIFY(admin.connectTo(QStringLiteral("127.0.0.1"), port));
    QVERIFY(admin.waitForLoginRequest());
    // The attempt must get <ERROR>, and no administrator-connect line may appear, so the refusal
    // happens at login, not at connect.
    admin.loginAdmin(QStringLiteral("admin"), QStringLiteral("ferny"));
    const auto reply = admin.waitForReply();
    QVERIFY(reply);
    QCOMPARE(reply->text, QStringLiteral("<ERROR>"));
    QVERIFY(!run.out.contains(QLatin1String("Mobile Administrator connect to the server")));
}

void TestHeadless::portThatCannotBeOpened()
{
    TempHome home;
    // The test's own listener holds a port the system chose, so the server cannot bind it.
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::AnyIPv4, 0));
    writeSettings(home.path(), occupant.serverPort());

    HeadlessRun run(home.path());
    // There is no readiness wait. The process must end by itself with a nonzero code and the port
    // error on stderr.
    QVERIFY(run.waitForExit());
    QVERIFY(run.process.exitCode() != 0);
    QVERIFY2(run.err.contains(QLatin1String("Unable to open the port. Possible errors : ")), qPrintable(run.err));
}

void TestHeadless::databaseThatCannotBeOpened()
{
    TempHome home;
    writeSettings(home.path(), freePort());
    // 4096 bytes of 'x' under the database's name give a file that exists but cannot be opened as
    // a database.
    QFile garbage(home.file(QStringLiteral("DEMO.GDB")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    HeadlessRun run(home.path());
    QVERIFY(run.waitForExit());
    QVERIFY(run.process.exitCode() != 0);
    QVERIFY2(run.err.contains(QLatin1String("NO POSSIBILITY OF OPEN BASE !")), qPrintable(run.err));
}

void TestHeadless::folderThatCannotBeWritten()
{
    // Ordinary files cannot be created in /sys, so the server's check of its program folder fails.
    HeadlessRun run(QStringLiteral("/sys"));
    QVERIFY(run.waitForExit());
    QCOMPARE(run.process.exitCode(), 1);
    // Nothing reaches stdout. stderr holds one line only, naming the folder with a trailing slash.
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith(QLatin1String("The program folder /sys/ cannot be written (")), qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
}

// A service started twice: the second ends with the open-failure message
// and the first serves on.
void TestHeadless::secondServerOnTheSameFolder()
{
    TempHome home;
    const quint16 port = freePort();
    writeSettings(home.path(), port);
    HeadlessRun first(home.path());
    QVERIFY2(first.waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port), kStartMs),
             qPrintable(first.out + first.err));

    // The second run shares the home and the port. It must end by itself with a nonzero code and
    // the database-open message.
    HeadlessRun second(home.path());
    QVERIFY(second.waitForExit());
    QVERIFY(second.process.exitCode() != 0);
    QVERIFY2(second.err.contains(QLatin1String("NO POSSIBILITY OF OPEN BASE !")), qPrintable(second.err));

    // After the second run has ended, the first must still accept an administrator login and stop
    // cleanly.
    phone::PhoneClient admin;
    QVERIFY(logInAdministrator(admin, port));
    first.process.terminate();
    QVERIFY(first.waitForExit());
    QCOMPARE(first.process.exitCode(), 0);
}

// Thousands of commands carrying texts of 45,000 characters: the report
// lines show a hundred characters of each, the server stays small, and
// SIGTERM ends it within two seconds with every line in the dated report.
void TestHeadless::longTextsKeepTheReportSmall()
{
    // With the 100-character cut, 3000 commands are enough to show whether full texts are kept.
    constexpr int kCommands = 3000;
    TempHome home;
    const quint16 port = freePort();
    writeSettings(home.path(), port);
    HeadlessRun run(home.path());
    QVERIFY2(run.waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port), kStartMs),
             qPrintable(run.out + run.err));

    phone::PhoneClient admin;
    QVERIFY(logInAdministrator(admin, port));
    const QString name(45000, QLatin1Char('N'));
    for (int i = 0; i < kCommands; ++i) {
        // Each command waits for its reply before the next is sent, so the server handles them one
        // at a time.
        admin.send(QStringLiteral("<OpenTableClient>") + name + QStringLiteral("</OpenTableClient>"));
        QVERIFY(admin.waitForReply());
    }
    // The expected line: the first 100 characters of the name, an ellipsis, then a cut note with
    // the full length, 45000.
    const QString shown = QStringLiteral("] 127.0.0.1 clients request to inspect the existence of the selected table [")
                          + name.left(100) + QStringLiteral("\u2026 [cut: 45000 characters]]");
    QVERIFY(run.waitForOutput(shown));
    // residentKiB()/1024 gives MiB. It must be above 0, proving the reading worked, and under 150.
    const qint64 resident = run.residentKiB() / 1024;
    // 3000 such lines kept whole were some 270 MB of text.
    QVERIFY2(resident > 0 && resident < 150, qPrintable(QString::number(resident)));

    // The timer starts just before SIGTERM, so stopMs covers only the shutdown, including writing
    // the report.
    QElapsedTimer stopping;
    stopping.start();
    run.process.terminate();
    QVERIFY(run.waitForExit());
    const qint64 stopMs = stopping.elapsed();
    QCOMPARE(run.process.exitCode(), 0);
    QVERIFY2(stopMs < 2000, qPrintable(QString::number(stopMs)));

    const QString written = datedReport(home);
    // All 3000 cut lines must reach the dated report, so cutting the text drops no entry.
    QCOMPARE(written.count(shown), kCommands);
}

// The real restart through logind, on a bus that is not there (so that no
// test ever restarts the machine it runs on): the administrator is told,
// the report says why, and the port still takes phones.
void TestHeadless::refusedRestartKeepsThePortOpen()
{
    TempHome home;
    const quint16 port = freePort();
    writeSettings(home.path(), port);
    // env starts the server with the system bus address pointing at a socket path in the home that
    // does not exist, so logind cannot be reached.
    HeadlessRun run(home.path(), {QStringLiteral("env"), QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=") +
                                                             home.file(QStringLiteral("no-bus"))});
    QVERIFY2(run.waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port), kStartMs),
             qPrintable(run.out + run.err));

    phone::PhoneClient admin;
    QVERIFY(logInAdministrator(admin, port));
    // The restart command gets the _No reply, and the report line gives the reason after the
    // colon.
    admin.send(QStringLiteral("<ShutDownCompADMIN>"));
    const auto reply = admin.waitForReply();
    QVERIFY(reply);
    QCOMPARE(reply->text, QStringLiteral("<Reply_ShutDownCompADMIN_No>"));
    QVERIFY2(run.waitForOutput(QStringLiteral("] 127.0.0.1 The computer could not be restarted, the server goes on: ")),
             qPrintable(run.out));

    phone::PhoneClient next;
    next.setLocalAddress(QHostAddress(QStringLiteral("127.0.0.2")));
    QVERIFY(next.connectTo(QStringLiteral("127.0.0.1"), port));
    QVERIFY(next.waitForLoginRequest());
    // The administrator's session also goes on after the refused restart.
    admin.send(QStringLiteral("<StatusAccessADMIN>"));
    const auto status = admin.waitForReply();
    QVERIFY(status);
    QCOMPARE(status->text, QStringLiteral("StatusAccessADMIN_Ok"));
    run.process.terminate();
    QVERIFY(run.waitForExit());
    QCOMPARE(run.process.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "test_headless.moc"
