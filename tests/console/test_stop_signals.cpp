// The console ends on SIGINT and SIGTERM as when the operator closes it:
// the phone server stops without the question, the main window closes
// (dated report, database closed) and the program ends with 0.
#include "store/ProgramState.h"
#include "console/ui/ConsoleMain.h"
#include "console/ui/MainWindow.h"
#include "platform/Cp1251.h"
#include "platform/ProfileFile.h"
#include "server/PhoneServer.h"
#include "store/Creation.h"
#include "store/DataModule.h"

#include "FreePort.h"
#include "PhoneClient.h"
#include "ScriptedDialogs.h"
#include "TempDatabase.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace pelmora;

namespace {

constexpr int kStartMs = 60000;
constexpr int kEndMs = 10000;

// The text of the one dated work report in home's report folder.
QString datedReport(const test::TempHome& home)
{
    const QDir folder(home.file(QStringLiteral("report")));
    const QStringList names = folder.entryList({QStringLiteral("Date_*_report.rtf")}, QDir::Files);
    if (names.size() != 1)
        return QString();
    QFile file(folder.filePath(names.first()));
    return file.open(QIODevice::ReadOnly) ? cp1251::decode(file.readAll()) : QString();
}

}  // namespace

class StopSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void stopAndCloseEndsAListeningServer();
    void consoleProcessEndsOnSignal_data();
    void consoleProcessEndsOnSignal();
};

void StopSignalsTest::stopAndCloseEndsAListeningServer()
{
    test::TempDatabase db(test::TempDatabase::Open::Later);
    QVERIFY2(db.ok(), qPrintable(db.error));
    const test::TempHome& home = db.home;
    test::ScriptedDialogs dialogs;
    QVERIFY(QDir(home.path()).mkdir(QStringLiteral("report")));
    const quint16 port = test::freePort();
    ProfileFile ini(home.file(QStringLiteral("SET.INI")));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("5"));

    Console console;
    TForm1& window = console.mainWindow();
    window.show();
    QTRY_VERIFY(console.state().databaseOpen);
    ServerControl& control = console.phoneServer().control;
    QVERIFY(control.start(ServerControl::Confirm::Skip));
    phone::PhoneClient phone;
    QVERIFY(phone.connectTo(QStringLiteral("127.0.0.1"), port));
    QVERIFY(phone.waitForLoginRequest());

    console.stopAndClose();
    QVERIFY(!console.phoneServer().server.isListening());
    QVERIFY(!control.started());
    QVERIFY(phone.waitForDisconnected());
    QVERIFY(!window.isVisible());
    QVERIFY(!console.state().databaseOpen);
    // Nothing was asked or shown: the close guard found the port closed.
    QVERIFY(dialogs.questions.isEmpty());
    QVERIFY(dialogs.messages.isEmpty());
    const QString report = datedReport(home);
    QVERIFY2(report.contains(QLatin1String("] Stop server\r\n")), qPrintable(report));
}

void StopSignalsTest::consoleProcessEndsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

void StopSignalsTest::consoleProcessEndsOnSignal()
{
    QFETCH(int, signal);
    const QString program = QStringLiteral(PELMORA_BINARY_DIR "/pelmora");
    test::TempHome home;
    QProcess create;
    create.start(program, {QStringLiteral("--create"), QStringLiteral("--home"), home.path()});
    QVERIFY(create.waitForFinished(kStartMs));
    QCOMPARE(create.exitCode(), 0);
    QVERIFY(QFile::exists(home.file(QStringLiteral("DEMO.GDB"))));

    // The single-instance lock goes to a runtime folder of the test's own.
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    const QString lock = runtime.filePath(QStringLiteral("Pelmora.lock"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());

    QProcess console;
    console.setProcessEnvironment(environment);
    console.setProcessChannelMode(QProcess::ForwardedChannels);
    console.start(program, {QStringLiteral("--home"), home.path()});
    QVERIFY(console.waitForStarted());
    // Up: it holds the lock, so the stop signals are already blocked.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(lock); }, kStartMs));
    QCOMPARE(console.state(), QProcess::Running);

    // A second start brings the running console to the front and ends.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(program, {QStringLiteral("--home"), home.path()});
    QVERIFY(second.waitForFinished(kStartMs));
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput(),
             QByteArray("pelmora: the console already runs; it was brought to the front\n"));
    QCOMPARE(console.state(), QProcess::Running);

    QCOMPARE(::kill(pid_t(console.processId()), signal), 0);
    QVERIFY(console.waitForFinished(kEndMs));
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    QCOMPARE(console.exitCode(), 0);
    QVERIFY(!QFile::exists(lock));
}

QTEST_MAIN(StopSignalsTest)
#include "test_stop_signals.moc"
