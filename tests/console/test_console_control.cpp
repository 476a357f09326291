// The command line's control verbs with the console serving: the real
// program's verbs are done by the console's phone server through its
// control socket, a phone and the console's own grids see what they
// changed at once, and the socket goes when the operator stops the server.
#include "console/ui/ConsoleMain.h"
#include "console/ui/MainWindow.h"
#include "platform/ProfileFile.h"
#include "server/ControlChannel.h"
#include "server/PhoneServer.h"
#include "store/DataModule.h"
#include "store/ProgramState.h"

#include "FreePort.h"
#include "PhoneClient.h"
#include "ScriptedDialogs.h"
#include "TempDatabase.h"
#include "TestPaths.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QProcess>
#include <QTableView>
#include <QtTest>

using namespace pelmora;

namespace {

struct Verb {
    int code = -1;
    QString out;
    QString err;
};

// `pelmora --home HOME ARGS`, the event loop running meanwhile (the
// console of this process answers it).
Verb runVerb(const QString& home, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"), QStringList{QStringLiteral("--home"), home} + args);
    Verb verb;
    if (!process.waitForStarted() ||
        !QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000) ||
        process.exitStatus() != QProcess::NormalExit)
        return verb;
    verb.code = process.exitCode();
    verb.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    verb.err = QString::fromLocal8Bit(process.readAllStandardError());
    return verb;
}

// Whether a cell of the grid's model reads `text`.
bool shows(const QAbstractItemModel& model, const QString& text)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        for (int column = 0; column < model.columnCount(); ++column) {
            if (model.index(row, column).data().toString().trimmed() == text)
                return true;
        }
    }
    return false;
}

}  // namespace

class ConsoleControlTest : public QObject {
    Q_OBJECT

private slots:
    void verbsReachTheConsolesServer();
};

void ConsoleControlTest::verbsReachTheConsolesServer()
{
    test::TempDatabase db(test::TempDatabase::Open::Later);
    QVERIFY2(db.ok(), qPrintable(db.error));
    const QString home = db.home.path();
    test::ScriptedDialogs dialogs;
    const quint16 port = test::freePort();
    ProfileFile ini(db.home.file(QStringLiteral("SET.INI")));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("5"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QStringLiteral("0"));

    Console console;
    TForm1& window = console.mainWindow();
    window.show();
    QTRY_VERIFY(console.state().databaseOpen);
    const QString socket = ControlChannel::socketPath();
    // Not serving: nobody answers for this folder.
    QVERIFY(!QFileInfo::exists(socket));

    ServerControl& control = console.phoneServer().control;
    QVERIFY(control.start(ServerControl::Confirm::Skip));
    QVERIFY(QFileInfo::exists(socket));
    const Verb status = runVerb(home, {QStringLiteral("--status")});
    QCOMPARE(status.code, 0);
    QVERIFY2(status.out.startsWith(QLatin1String("Serving: yes, since ")), qPrintable(status.out + status.err));
    QVERIFY2(status.out.contains(QStringLiteral("Phone port: %1\n").arg(port)), qPrintable(status.out));

    // A new account: the console's clients grid shows it, and a phone
    // logs in with it at once.
    auto* clients = window.clientsHost()->findChild<QTableView*>();
    QVERIFY(clients && clients->model());
    QVERIFY(!shows(*clients->model(), QStringLiteral("boris")));
    const Verb added = runVerb(home, {QStringLiteral("--add-client"), QStringLiteral("Boris"), QStringLiteral("boris"),
                                      QStringLiteral("pw2")});
    QCOMPARE(added.code, 0);
    QVERIFY2(added.out.contains(QLatin1String("Client Boris created")), qPrintable(added.out + added.err));
    QTRY_VERIFY(shows(*clients->model(), QStringLiteral("boris")));
    phone::PhoneClient phone;
    QVERIFY(phone.connectTo(QStringLiteral("127.0.0.1"), port));
    QVERIFY(phone.waitForLoginRequest());
    phone.loginClient(QStringLiteral("boris"), QStringLiteral("pw2"), 240, 320);
    const auto login = phone.waitForReply();
    QVERIFY(login && login->text.startsWith(QLatin1String("<OpenCLIENT>")));

    // The session is listed; a message reaches the phone, pushed.
    const Verb sessions = runVerb(home, {QStringLiteral("--sessions")});
    QCOMPARE(sessions.code, 0);
    QVERIFY2(sessions.out.contains(QLatin1String("Boris")), qPrintable(sessions.out + sessions.err));
    QCOMPARE(runVerb(home, {QStringLiteral("--send"), QStringLiteral("Soup of the day"), QStringLiteral("--to"),
                            QStringLiteral("boris")})
                 .code,
             0);
    const auto pushed = phone.waitForReply();
    QVERIFY(pushed && pushed->text.contains(QLatin1String("Soup of the day")));
    // A refusal of the console's rules, with status 1.
    const Verb renamed =
        runVerb(home, {QStringLiteral("--set-client"), QStringLiteral("boris"), QStringLiteral("--new-login"),
                       QStringLiteral("bob")});
    QCOMPARE(renamed.code, 1);
    QVERIFY(!renamed.err.isEmpty());

    // Closed by the command line: the phone goes.
    QCOMPARE(runVerb(home, {QStringLiteral("--close"), QStringLiteral("127.0.0.1")}).code, 0);
    QVERIFY(phone.waitForDisconnected());

    // Stopped: the socket goes with the server, and comes back with it.
    control.stop(ServerControl::Confirm::Skip);
    QVERIFY(!QFileInfo::exists(socket));
    ControlRequest request;
    request.verb = QStringLiteral("--status");
    request.given.insert(request.verb, {});
    ControlReply reply;
    QCOMPARE(askRunningServer(request, &reply), Asked::NoServer);
    QVERIFY(control.start(ServerControl::Confirm::Skip));
    const Verb again = runVerb(home, {QStringLiteral("--status")});
    QCOMPARE(again.code, 0);
    QVERIFY2(again.out.startsWith(QLatin1String("Serving: yes, since ")), qPrintable(again.out + again.err));
    control.stop(ServerControl::Confirm::Skip);
    window.close();
    QVERIFY(!dialogs.unexpectedQuestion);
}

QTEST_MAIN(ConsoleControlTest)
#include "test_console_control.moc"
