// The exchange verbs of the command line, run as the real program against a
// program folder: help, bad options, save, load with its copy log, export
// by extension, and the failures a script sees (no table, no database, a
// database held by another process).
#include "ExchangeFixture.h"
#include "TestPaths.h"

#include "exchange/ExampleFile.h"
#include "platform/ProfileFile.h"
#include "FreePort.h"

#include <QProcess>
#include <QTest>

using namespace pelmora;
using test::ExchangeDatabase;

namespace {

// Result of one program run: the exit code, plus stdout and stderr decoded from the local 8-bit
// encoding; the code stays -1 when the process did not exit normally.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Starts the built binary with the given arguments and blocks until it ends. After two minutes it
// kills the process, and that abnormal exit status turns the code into -1, so a hung program fails
// the comparing test instead of hanging the suite.
Run runPelmora(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"), args);
    if (!process.waitForFinished(120000))
        process.kill();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

}  // namespace

// One fixture database serves every test. This process and the program cannot hold it at once, so
// each test reopens it to read or set counts and releases it again before the program runs.
class TestExchangeCli : public QObject {
    Q_OBJECT

    std::unique_ptr<ExchangeDatabase> db_;
    // Path of the fixture's home folder. It is passed as --home and serves as the prefix of the
    // file paths, the same names writeFile takes.
    QString home_;

    // The database released for the program, and taken back.
    void release() { db_->data.disconnectDatabase(); }
    // Fails the current test with the message openDatabase returns when it cannot open the
    // database.
    void reopen()
    {
        if (const auto failure = db_->data.openDatabase(db_->state.settings, "TABLEMAIN"))
            QFAIL(qPrintable(*failure));
    }

private slots:
    // Fails at once with a hint when the binary is missing, because every test runs it as a
    // separate process.
    void initTestCase()
    {
        QVERIFY2(QFile::exists(PELMORA_BINARY_DIR "/pelmora"), "build the pelmora target first");
        db_ = std::make_unique<ExchangeDatabase>();
        home_ = db_->home.path();
        // Three rows: a root, then two rows whose third value is 1. The second mixes Cyrillic with
        // markup and has a 1500-character text ending in CRLF; the third carries 12.5 and EUR.
        // Later checks read each of these values back.
        db_->addRow("TABLEMAIN", {1, 1, 0, "M+", "Menu", "top"});
        db_->addRow("TABLEMAIN", {2, 2, 1, "T+", QStringLiteral("Текст <b>"), QString(1500, 'x') + "\r\n"});
        db_->addRow("TABLEMAIN", {3, 2, 1, "CV+", "Tea", "", QVariant(), 12.5, "EUR"});
        // Released here so the first program run can open the database.
        release();
    }
    void cleanupTestCase() { db_.reset(); }

    // Help prints usage on stdout with exit 0; a command line the program rejects prints usage on
    // stderr with exit 2.
    void helpAndBadCommandLines_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("stream");
        QTest::newRow("help") << QStringList{"--save-example", "--help"} << 0 << "out";
        QTest::newRow("help of load") << QStringList{"--load-example", "-h"} << 0 << "out";
        QTest::newRow("unknown option") << QStringList{"--export-tree", "TABLEMAIN", "a.txt", "--bogus"} << 2 << "err";
        QTest::newRow("missing file") << QStringList{"--save-example", "TABLEMAIN"} << 2 << "err";
        QTest::newRow("one operand too many") << QStringList{"--load-example", "a", "b"} << 2 << "err";
        QTest::newRow("--home without a folder") << QStringList{"--load-example", "a", "--home"} << 2 << "err";
        QTest::newRow("unknown extension") << QStringList{"--export-tree", "TABLEMAIN", "tree.doc"} << 2 << "err";
    }
    void helpAndBadCommandLines()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, stream);
        // --home and the fixture folder are appended to every case. In the "--home without a
        // folder" case that pair comes after the bare --home.
        const Run run = runPelmora(args + QStringList{"--home", home_});
        QCOMPARE(run.code, code);
        // The program's usage text, or the verb's own for what only the
        // verb can tell (an extension it does not write).
        QVERIFY2((stream == "out" ? run.out : run.err).contains("usage: pelmora", Qt::CaseInsensitive),
                 qPrintable(run.out + run.err));
    }

    // Save, export and load, in an order the steps need: the saved example is the file the copy
    // and load steps start from.
    void saveExportAndLoad()
    {
        const QString example = home_ + "out.simple";
        Run run = runPelmora({"--save-example", "TABLEMAIN", example, "--home", home_});
        QCOMPARE(run.code, 0);
        QVERIFY(run.err.isEmpty());
        reopen();
        // The bytes the program saved must equal those exampleFileBytes builds in this process
        // from the same table.
        QCOMPARE(ExchangeDatabase::readFile(example), *exchange::exampleFileBytes(db_->data.RIZNE, "TABLEMAIN"));
        release();

        // Text export in cp1251 with CRLF endings, one tab per level below the root. The long text
        // of row 2 is left out, and the CV+ row adds its number and currency after tabs.
        run = runPelmora({"--export-tree", "TABLEMAIN", home_ + "t.txt", "--home", home_});
        QCOMPARE(run.code, 0);
        QCOMPARE(ExchangeDatabase::readFile(home_ + "t.txt"),
                 cp1251::encode(QStringLiteral("[1]<M+>    'Menu'    \r\n\t[2]<T+>    'Текст <b>'    \r\n"
                                               "\t[3]<CV+>    'Tea'    \t12.5\tEUR\r\n")));
        // An upper-case .XLS extension is accepted and writes the same bytes as .txt.
        QCOMPARE(runPelmora({"--export-tree", "TABLEMAIN", home_ + "t.XLS", "--home", home_}).code, 0);
        QCOMPARE(ExchangeDatabase::readFile(home_ + "t.XLS"), ExchangeDatabase::readFile(home_ + "t.txt"));
        // The HTML export escapes the name's markup, so "<b>" shows up as "&lt;b&gt;" inside the
        // heading.
        QCOMPARE(runPelmora({"--export-tree", "TABLEMAIN", home_ + "t.html", "--home", home_}).code, 0);
        const QString html = cp1251::decode(ExchangeDatabase::readFile(home_ + "t.html"));
        QVERIFY(html.contains(QStringLiteral("<h1>Текст &lt;b&gt;</h1>")));

        // The example under another name comes back as a copy, its log on stdout.
        db_->writeFile("copy.simple", ExchangeDatabase::readFile(example).replace("NameTable=TABLEMAIN", "NameTable=Copy"));
        // NameTable is changed to Copy, and the table appears as COPY, so the name is upper-cased.
        // Its rows and text chunks must match TABLEMAIN.
        run = runPelmora({"--load-example", home_ + "copy.simple", "--home", home_});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        QVERIFY(run.out.contains(" Creating a table [COPY]"));
        QVERIFY(run.out.contains(" Creation <3> line was successful. Creation data :"));
        reopen();
        QCOMPARE(db_->rows("COPY"), db_->rows("TABLEMAIN"));
        QCOMPARE(db_->chunks("COPY"), db_->chunks("TABLEMAIN"));
        release();

        // A log that marks an error: exit 1 with one line on stderr.
        db_->writeFile("empty.simple", "[MainSet]\r\nNameTable=EMPTYONE\r\nNumberPosition=0\r\n");
        // An example that declares zero rows: the log echoes the value, and the run fails.
        run = runPelmora({"--load-example", home_ + "empty.simple", "--home", home_});
        QCOMPARE(run.code, 1);
        QVERIFY(run.out.contains("NumberPosition =0"));
        // trimmed() drops the final newline, so zero inner newlines means exactly one line.
        QCOMPARE(run.err.trimmed().count('\n'), 0);
        QVERIFY(run.err.contains("EMPTYONE"));
    }

    // The hostile files of a probe: each is refused with exit 1 and one
    // line on stderr, quickly, and leaves no table, list entry or chunk.
    void hostileExamplesLeaveNothing_data()
    {
        // The reason column is text the copy log on stdout must contain.
        QTest::addColumn<QByteArray>("file");  // empty: a sparse file of 200 MB
        QTest::addColumn<QString>("reason");
        const QByteArray head = "[MainSet]\r\nNameTable=HUGE\r\nTableDescription=x\r\n";
        const QByteArray first = "[Number1]\r\nX=1\r\nY=1\r\nXmain=0\r\nStatus=M+\r\nName=Top\r\n";
        const auto second = [](const QByteArray& y) {
            return "[Number2]\r\nX=2\r\nY=" + y + "\r\nXmain=1\r\nStatus=T+\r\nName=Deep\r\n";
        };
        // Each case differs from a valid two-row file in one value only, so the named reason is
        // the one that refuses it.
        QTest::newRow("Y of thirty million") << head + "NumberPosition=2\r\n" + first + second("30000000") << "Y=30000000";
        QTest::newRow("Y of two thousand million")
            << head + "NumberPosition=2\r\n" + first + second("2000000000") << "Y=2000000000";
        // NumberPosition promises five rows but only three sections exist; the log names the first
        // missing section.
        QTest::newRow("five rows named, three held")
            << head + "NumberPosition=5\r\n" + first + second("2")
                   + "[Number3]\r\nX=3\r\nY=2\r\nXmain=1\r\nStatus=T+\r\nName=Third\r\n"
            << "no section [Number4]";
        QTest::newRow("a description of 100001 characters")
            << head + "NumberPosition=2\r\n" + first + second("2") + "PathOrDescription=" + QByteArray(100001, 'd') + "\r\n"
            << "holds 100001 characters";
        // 200 MB is over the 16777216 the log names, so this case tests size before content.
        QTest::newRow("a file of 200 MB") << QByteArray() << "more than 16777216";
    }
    void hostileExamplesLeaveNothing()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, reason);
        const QString path = home_ + "hostile.simple";
        // The sparse case writes a short head whose last key is left open, then resize extends the
        // file to 200 MB with zero bytes.
        if (file.isEmpty()) {
            db_->writeFile("hostile.simple", "[MainSet]\r\nNameTable=HUGE\r\nNumberPosition=1\r\n"
                                             "[Number1]\r\nX=1\r\nY=1\r\nXmain=0\r\nStatus=M+\r\nPathOrDescription=");
            QFile sparse(path);
            QVERIFY(sparse.resize(200 * 1024 * 1024));
        } else {
            db_->writeFile("hostile.simple", file);
        }
        // Counts taken before the run; the load must leave all three unchanged.
        reopen();
        const int relations = db_->relationCount();
        const int listed = db_->count("LIST_MAINTABLE");
        const int chunks = db_->count("TABLETEXT");
        release();

        const Run run = runPelmora({"--load-example", path, "--home", home_});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.out.contains(reason), qPrintable(run.out.right(2000)));
        // The whole of stderr is this one fixed sentence, the same for every reason.
        QCOMPARE(run.err.trimmed(), QStringLiteral("No table was created; the copy log marks an error"));
        reopen();
        QCOMPARE(db_->relationCount(), relations);
        QCOMPARE(db_->count("LIST_MAINTABLE"), listed);
        QCOMPARE(db_->count("TABLETEXT"), chunks);
        release();
        QFile::remove(path);
    }

    // A load killed half-way leaves its table marked; the next load removes
    // it, and so does the start of the headless server.
    void killedLoadIsRemovedLater_data()
    {
        QTest::addColumn<bool>("byServer");
        QTest::newRow("by the next load") << false;
        QTest::newRow("by the headless server's start") << true;
    }
    // A load killed mid-way must leave a table that a later load or a server start finds and
    // removes.
    void killedLoadIsRemovedLater()
    {
        QFETCH(bool, byServer);
        // Many rows with overflow text: the load is far from done when it is
        // killed.
        constexpr int kRows = 10000;
        // Ten thousand rows, each below the root with 1100 characters of text, so every such row
        // adds text chunks and the load is slow enough to interrupt.
        QByteArray file = "[MainSet]\r\nNameTable=HALF\r\nNumberPosition=" + QByteArray::number(kRows)
                          + "\r\n[Number1]\r\nX=1\r\nY=1\r\nXmain=0\r\nStatus=M+\r\nName=Top\r\n";
        for (int i = 2; i <= kRows; ++i)
            file += "[Number" + QByteArray::number(i) + "]\r\nX=" + QByteArray::number(i)
                    + "\r\nY=2\r\nXmain=1\r\nStatus=T+\r\nName=Row\r\nPathOrDescription=" + QByteArray(1100, 't')
                    + "\r\n";
        const QString path = db_->writeFile("half.simple", file);
        reopen();
        const int relations = db_->relationCount();
        const int listed = db_->count("LIST_MAINTABLE");
        // A server's start adds the table of the client-login switch where it is missing.
        const int added = byServer && !db_->tableExists("CLIENTACCESS") ? 1 : 0;
        release();

        QProcess load;
        QString out;
        // Output is gathered as it arrives, so the log written before the kill is not lost.
        QObject::connect(&load, &QProcess::readyReadStandardOutput,
                         [&] { out += QString::fromLocal8Bit(load.readAllStandardOutput()); });
        load.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"), {"--load-example", path, "--home", home_});
        // Rows are committed 500 at a time: past row 1200 two blocks are in.
        const QString along = QStringLiteral(" Creation <1200> line was successful");
        // The wait's result is unused; the check below states which outcome is needed and shows
        // the log if it failed.
        [[maybe_unused]] const bool ended = QTest::qWaitFor(
            [&] { return out.contains(along) || load.state() == QProcess::NotRunning; }, 120000);
        QVERIFY2(out.contains(along), qPrintable(out.left(3000)));
        // Killed without warning, so the program gets no chance to clean up the partial table.
        load.kill();
        QVERIFY(load.waitForFinished(30000));

        reopen();
        const bool made = db_->tableExists("HALF");
        const int rows = made ? db_->count("HALF") : 0;
        const int chunks = db_->count("TABLETEXT WHERE TT_NAMETABLE = 'HALF'");
        release();
        QVERIFY(made);
        // Two committed blocks of 500 give at least 1000 rows; fewer than kRows proves the load
        // did not finish.
        QVERIFY2(rows >= 1000 && rows < kRows, qPrintable(QString::number(rows)));
        // Every committed row but the root has text, so this holds only if rows and their chunks
        // are committed together.
        QCOMPARE(chunks, rows - 1);

        const QString removed = QStringLiteral(" An unfinished load from an example left the table [HALF]: removed");
        if (byServer) {
            // The server needs a port and a client limit in SET.INI; freePort avoids a clash with
            // a port in use.
            ProfileFile ini(home_ + "SET.INI");
            QVERIFY(ini.writeString("MAINSET", "PORT", QString::number(test::freePort())));
            QVERIFY(ini.writeString("MAINSET", "MAXCLIENT", "5"));
            QProcess server;
            QString served;
            QObject::connect(&server, &QProcess::readyReadStandardOutput,
                             [&] { served += QString::fromLocal8Bit(server.readAllStandardOutput()); });
            server.start(QStringLiteral(PELMORA_BINARY_DIR "/pelmora"), {"--headless", "--home", home_});
            // The removal is logged during start-up, before the ports open, so waiting for this
            // line is enough.
            QVERIFY2(QTest::qWaitFor([&] { return served.contains("] Opening ports ["); }, 120000), qPrintable(served));
            QVERIFY(served.contains(removed));
            server.terminate();
            QVERIFY(server.waitForFinished(30000));
        } else {
            // A minimal valid example: its load must succeed and also remove HALF.
            db_->writeFile("small.simple", "[MainSet]\r\nNameTable=SMALL\r\nNumberPosition=1\r\n"
                                           "[Number1]\r\nX=1\r\nY=1\r\nXmain=0\r\nStatus=M+\r\n");
            const Run run = runPelmora({"--load-example", home_ + "small.simple", "--home", home_});
            QCOMPARE(run.code, 0);
            QVERIFY2(run.out.contains(removed), qPrintable(run.out));
        }
        reopen();
        QVERIFY(!db_->tableExists("HALF"));
        QVERIFY(!db_->listed("HALF"));
        QCOMPARE(db_->count("TABLETEXT WHERE TT_NAMETABLE = 'HALF'"), 0);
        if (!byServer) {
            // SMALL is dropped so the relation count matches the one taken before the load.
            for (const auto& statement : schema::dropMenuTableStatements("SMALL"))
                db_->sql(statement.lines, statement.params);
        }
        // The relation count is back to the start, plus the table the server may have added.
        QCOMPARE(db_->relationCount(), relations + added);
        QCOMPARE(db_->count("LIST_MAINTABLE"), listed);
        release();
    }

    void failuresAScriptSees()
    {
        // A table that does not exist: exit 1, a fixed message, and no file written.
        Run run = runPelmora({"--save-example", "NOPE", home_ + "x.simple", "--home", home_});
        QCOMPARE(run.code, 1);
        QCOMPARE(run.err.trimmed(), QStringLiteral("No menu table named NOPE"));
        QVERIFY(!QFile::exists(home_ + "x.simple"));

        run = runPelmora({"--export-tree", "TABLEMAIN", home_ + "no/such/folder/t.txt", "--home", home_});
        QCOMPARE(run.code, 1);
        // A folder that does not exist: the error starts with the target path.
        QVERIFY(run.err.startsWith(home_ + "no/such/folder/t.txt: "));

        {
            // A fresh home with no database in it.
            test::TempHome empty;
            run = runPelmora({"--save-example", "TABLEMAIN", empty.file("x.simple"), "--home", empty.path()});
            QCOMPARE(run.code, 1);
            QVERIFY(run.err.startsWith("No database: "));
        }

        // While this process holds the embedded database, the program cannot
        // open it and says so.
        reopen();
        run = runPelmora({"--save-example", "TABLEMAIN", home_ + "held.simple", "--home", home_});
        release();
        // Only a nonzero code is required here, not one exact value.
        QVERIFY(run.code != 0);
        QVERIFY2(run.err.startsWith("Cannot open the database "), qPrintable(run.err));
        QCOMPARE(run.err.trimmed().count('\n'), 0);
    }
};

// Tests run without a GUI application object.
QTEST_GUILESS_MAIN(TestExchangeCli)
#include "test_exchange_cli.moc"
