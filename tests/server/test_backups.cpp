// Backups of a serving `pelmora --headless`: `pelmora --backup` while
// phones are answered, the file restored by `pelmora --restore` into a new
// folder with the same rows, and the schedule of [BACKUP] keeping its newest
// KEEP files.
#include "HeadlessRun.h"
#include "ScriptedDialogs.h"
#include "ServerFixture.h"
#include "TestPaths.h"

#include "menu/MenuTables.h"
#include "platform/ProfileFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

using namespace pelmora;
using namespace pelmora::test;

namespace {

constexpr int kStartMs = HeadlessRun::kStartMs;
// Rows of the menu table CAFE: row 1 is the root and rows 2..kRows are its items, so CAFE holds
// exactly kRows rows.
constexpr int kRows = 2000;

// Outcome of one run of the binary; code stays -1 when the process did not finish normally.
struct Verb {
    int code = -1;
    QString out;
    QString err;
};

// Runs the binary with the given verb and appends --home so the verb acts on that folder. It waits
// up to 120 s; on a timeout or a crash it returns the default Verb with code -1 and empty output,
// so every QCOMPARE on the code fails.
Verb runVerb(const QString& home, const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"), args + QStringList{QStringLiteral("--home"), home});
    Verb verb;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return verb;
    verb.code = process.exitCode();
    verb.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    verb.err = QString::fromLocal8Bit(process.readAllStandardError());
    return verb;
}

// Writes the MAINSET keys the server reads from SET.INI. The home path is joined to "SET.INI" with
// no separator added, so callers pass the home's path as given by the fixture.
void writeServerSettings(const QString& home, quint16 port)
{
    ProfileFile ini(home + QStringLiteral("SET.INI"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("MAXCLIENT"), QStringLiteral("5"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PORT"), QString::number(port));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("WEBPORT"), QStringLiteral("0"));
    ini.writeString(QStringLiteral("MAINSET"), QStringLiteral("PASSADMIN"), kAdminPass);
}

// A folder whose menu table CAFE holds kRows rows and whose account
// "Reader" may browse it.
void fillFolder(TempDatabase& db)
{
    // The queued yes answers the question createTable may put through the dialogs, so nothing
    // waits for a person.
    ScriptedDialogs dialogs;
    dialogs.queueAnswer(true);
    QVERIFY(menu::MenuTables(db.state).createTable(QStringLiteral("CAFE")));
    db.run(QStringLiteral("INSERT INTO CAFE (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME) "
                          "VALUES (1, 1, 0, 'M+', 'Menu')"));
    Runner& runner = *db.runner;
    // All 1999 item inserts go through one transaction, committed after the loop.
    runner.begin();
    for (int x = 2; x <= kRows; ++x) {
        // Prices are x / 10.0, e.g. x = 25 gives 2.5; each item also carries a Cyrillic
        // description so text encoding is part of what the restore must keep.
        runner.run({QStringLiteral("INSERT INTO CAFE (TM_X, TM_Y, TM_XMAIN, TM_STATUS, TM_NAME, TM_PATH, TM_CINA, "
                                   "TM_VALUTA) VALUES (?, 2, 1, 'CV+', ?, ?, ?, 'EUR')")},
                   {x, QStringLiteral("Item %1").arg(x), QStringLiteral("Описание %1").arg(x), x / 10.0});
    }
    runner.commit();
    // The Reader account is granted CAFE through its DT setting, so the phone below may open it.
    db.addClient(QStringLiteral("Reader"), QStringLiteral("reader"), QStringLiteral("pages"),
                 QStringLiteral("<DT>CAFE</DT>\r\n"));
}

// Every row of the tables a backup must keep, in one text.
QString rowsOf(TempDatabase& db)
{
    // Each value is followed by '|' and each row by '\n', so the text has one line per row of the
    // three tables; the ORDER BY clauses make two equal databases give equal text.
    QString text;
    for (const char* query : {"SELECT * FROM CAFE ORDER BY TM_X", "SELECT * FROM CLIENT ORDER BY TC_NAMECLIENT",
                              "SELECT * FROM LIST_MAINTABLE ORDER BY LM_NUMBER"}) {
        const fb::ResultTable rows = db.run(QLatin1String(query));
        for (const auto& row : rows.rows) {
            for (const QVariant& value : row)
                text += value.toString() + QLatin1Char('|');
            text += QLatin1Char('\n');
        }
    }
    return text;
}

}  // namespace

class TestBackups : public QObject {
    Q_OBJECT

private slots:
    void backupWhilePhonesAreServedRestoresTheSameRows();
    void scheduleKeepsTheNewest();
};

void TestBackups::backupWhilePhonesAreServedRestoresTheSameRows()
{
    TempDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error));
    fillFolder(db);
    // The snapshot is taken while the test still owns the database, before the server opens it.
    const QString before = rowsOf(db);
    // CAFE gives kRows lines; CLIENT and LIST_MAINTABLE give the other three together.
    QCOMPARE(before.count(QLatin1Char('\n')), kRows + 2 + 1);
    // The test's own connection is closed before the server opens the folder.
    db.close();
    const quint16 port = freePort();
    writeServerSettings(db.home.path(), port);
    HeadlessRun run(db.home.path());
    // The ports line appears once the server listens; on failure all output is shown.
    QVERIFY2(run.waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port), kStartMs),
             qPrintable(run.out + run.err));

    phone::PhoneClient phone;
    QVERIFY(phone.connectTo(QStringLiteral("127.0.0.1"), port));
    QVERIFY(phone.waitForLoginRequest());
    phone.loginClient(QStringLiteral("reader"), QStringLiteral("pages"), 240, 320);
    QVERIFY(phone.waitForReply());
    phone.send(QStringLiteral("<OpenTableClient>CAFE</OpenTableClient>"));
    const auto opened = phone.waitForReply();
    QVERIFY(opened && opened->text == QLatin1String("<OpenTableClient_Ok>"));

    // The phone reads item after item while the backup runs.
    TempHome spare;  // the backup goes outside the served folder
    const QString file = spare.file(QStringLiteral("copy.fbk"));
    QProcess backup;
    backup.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"),
                 {QStringLiteral("--backup"), file, QStringLiteral("--home"), db.home.path()});
    QVERIFY(backup.waitForStarted());
    qint64 worstMs = 0;
    int answered = 0;
    QElapsedTimer clock;
    // The loop runs only while the backup process is alive, capped at 100000 requests. The item
    // cycles over 2..kRows: i = 0 asks for 2, i = 1998 for 2000, i = 1999 for 2 again.
    for (int i = 0; i < 100000 && backup.state() != QProcess::NotRunning; ++i) {
        clock.start();
        phone.send(QStringLiteral("<ReadMenu_Detail>%1</ReadMenu_Detail>").arg(2 + i % (kRows - 1)));
        const auto reply = phone.waitForReply();
        QVERIFY(reply && reply->wire.contains("<ReadMenu_Detail_Ok>"));
        // worstMs is the longest single round trip; it is only printed below, never checked.
        worstMs = std::max(worstMs, clock.elapsed());
        ++answered;
    }
    // The backup may already have ended inside the loop; otherwise it gets up to 120 s more.
    QVERIFY(backup.state() == QProcess::NotRunning || backup.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(backup.readAllStandardOutput());
    QCOMPARE(backup.exitCode(), 0);
    QVERIFY2(out.endsWith(QStringLiteral("Backup written: %1\n").arg(file)), qPrintable(out));
    QVERIFY2(out.count(QLatin1Char('\n')) > 10, qPrintable(out));  // the engine's progress lines
    QVERIFY(QFileInfo(file).size() > 0);
    // No ".part" file may be left next to the finished backup.
    QVERIFY(!QFile::exists(file + QStringLiteral(".part")));
    qInfo("the phone's worst answer during the backup: %lld ms (%d answers)", worstMs, answered);

    // No restore into a folder whose server runs.
    const Verb refused = runVerb(db.home.path(), {QStringLiteral("--restore"), file});
    // Restoring into the folder of a running server must exit with 1 and say why on stderr.
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.startsWith(QLatin1String("The server is running")), qPrintable(refused.err));
    run.process.terminate();
    QVERIFY(run.waitForExit());

    // A new folder gets it back, with the same rows.
    TempDatabase restored(TempDatabase::Open::Later);
    // Open::Later creates the folder without opening it; its DEMO.GDB is removed so the restore
    // has no database there before it runs.
    QVERIFY(QFile::remove(restored.home.file(QStringLiteral("DEMO.GDB"))));
    const Verb back = runVerb(restored.home.path(), {QStringLiteral("--restore"), file});
    QCOMPARE(back.code, 0);
    QVERIFY2(back.out.contains(QStringLiteral("Restored %1 into ").arg(file)), qPrintable(back.out + back.err));
    QVERIFY(restored.open());
    QCOMPARE(rowsOf(restored), before);

    // A file that is no backup leaves the folder as it was.
    restored.close();
    // SET.INI is passed as the backup file: the restore must exit with 1, and the rows read
    // afterwards must equal the snapshot.
    const Verb garbage = runVerb(restored.home.path(), {QStringLiteral("--restore"), restored.home.file("SET.INI")});
    QCOMPARE(garbage.code, 1);
    QVERIFY2(garbage.err.startsWith(QLatin1String("The backup was not restored: ")), qPrintable(garbage.err));
    QVERIFY(restored.open());
    QCOMPARE(rowsOf(restored), before);
}

void TestBackups::scheduleKeepsTheNewest()
{
    TempDatabase db(TempDatabase::Open::Later);
    QVERIFY2(db.ok(), qPrintable(db.error));
    const quint16 port = freePort();
    writeServerSettings(db.home.path(), port);
    ProfileFile ini(db.home.file(QStringLiteral("SET.INI")));
    // EVERY is in minutes: 0.05 × 60 = 3 seconds between backups.
    ini.writeString(QStringLiteral("BACKUP"), QStringLiteral("EVERY"), QStringLiteral("0.05"));  // 3 seconds
    ini.writeString(QStringLiteral("BACKUP"), QStringLiteral("KEEP"), QStringLiteral("2"));
    ini.writeString(QStringLiteral("BACKUP"), QStringLiteral("FOLDER"), QStringLiteral("saved"));
    HeadlessRun run(db.home.path());
    QVERIFY2(run.waitForOutput(QStringLiteral("] Opening ports [%1]").arg(port), kStartMs),
             qPrintable(run.out + run.err));
    // FOLDER is relative to the home; the server reports it as this path with a trailing slash.
    const QString folder = db.home.file(QStringLiteral("saved/"));
    QVERIFY2(run.out.contains(QStringLiteral("] Backups every 0.05 minutes into %1, the newest 2 kept").arg(folder)),
             qPrintable(run.out));
    // Names carry the second: three backups take three ticks at least.
    QVERIFY2(QTest::qWaitFor([&] { return run.out.count(QLatin1String("] Backup written: ")) >= 3; }, 60000),
             qPrintable(run.out + run.err));
    // With KEEP 2, the third backup must remove the oldest file.
    QVERIFY(run.waitForOutput(QStringLiteral("] Old backup removed: ") + folder + QStringLiteral("DEMO-")));
    run.process.terminate();
    QVERIFY(run.waitForExit());
    const QStringList files = QDir(folder).entryList(QDir::Files);
    // After the server stops, only the KEEP newest files remain, all named DEMO-….fbk.
    QCOMPARE(files.size(), 2);
    for (const QString& name : files)
        QVERIFY2(name.startsWith(QLatin1String("DEMO-")) && name.endsWith(QLatin1String(".fbk")), qPrintable(name));
    QVERIFY(!run.out.contains(QLatin1String("BACKUP FAILED")));
}

QTEST_GUILESS_MAIN(TestBackups)
#include "test_backups.moc"
